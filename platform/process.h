// Seam: the one way the library runs other programs (NSTask with NSPipe).
//
// May live here: starting a program by absolute path with an argument list
// (never through a shell unless the program is /bin/sh), waiting for it,
// its exit status and its captured standard output. Environment, working
// directory and standard input are always the host's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pf {

// How a program ended. "Could not start" is kept apart from a non-zero exit,
// and a signal is never confused with an exit code.
struct TaskStatus {
  enum class End { NotStarted, Exited, Signaled, Unknown };
  End end = End::Unknown;
  int code = 0;  // the exit code, the signal number, or errno when not started

  bool exited() const { return end == End::Exited; }
  bool succeeded() const { return end == End::Exited && code == 0; }
};

class Task {
 public:
  enum class Output { Inherit, Capture };

  // Starts the program and returns at once; check started().
  static Task launch(const std::string& path, const std::vector<std::string>& args, Output output = Output::Inherit);

  Task(Task&& other) noexcept;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Closes the output pipe; a program still running is left to run.
  ~Task();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // errno of a failed start, 0 otherwise.
  int startError() const { return startError_; }

  // Every byte written to standard output, read to end of file. Empty unless
  // launched with Output::Capture. Call before waitUntilExit, so the pipe
  // never fills while we wait.
  std::string readOutputToEnd();

  // Returns once the program has ended; later calls answer the same.
  TaskStatus waitUntilExit();

 private:
  Task() = default;
  // The shared posix_spawn part of launch: argv includes argv[0].
  static Task spawn(const std::string& program, std::vector<std::string> argv, Output output, char* const* envp);
  static Task notStarted(int error);
  pid_t pid_ = -1;
  int startError_ = 0;
  int outFd_ = -1;
  bool waited_ = false;
  TaskStatus status_;
};

}  // namespace pf
