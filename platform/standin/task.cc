// NSTask on posix_spawn: no fork, so a host with a large resident memory pays
// nothing for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/process.h"
#include "platform/standin/journal.h"
#include "platform/standin/programs.h"

extern char** environ;

namespace pf {
namespace {

// RAII holder so every return path destroys the file actions.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

Task Task::launch(const std::string& path, const std::vector<std::string>& args, Output output) {
  std::vector<std::string> journal{path};
  journal.insert(journal.end(), args.begin(), args.end());
  standin::record("launch", journal);

  std::string program = standin::programFor(path);
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  if (path == "/bin/sh") {
    program = standin::shellProgram();  // argv[0] stays "/bin/sh": bash then keeps to POSIX mode
    if (argv.size() == 3 && argv[1] == "-c") argv[2] = standin::mapShellCommand(argv[2]);
  }
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  Task task;
  FileActions fa;
  int pipeFds[2] = {-1, -1};
  if (output == Output::Capture) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      task.startError_ = errno;
      task.status_ = {TaskStatus::End::NotStarted, task.startError_};
      task.waited_ = true;
      return task;
    }
    posix_spawn_file_actions_adddup2(&fa.actions, pipeFds[1], STDOUT_FILENO);
  }
  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec as its result, so "could not
  // start" never looks like an exit status.
  int rc = posix_spawn(&pid, program.c_str(), &fa.actions, nullptr, cargv.data(), environ);
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  if (rc != 0) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    task.startError_ = rc;
    task.status_ = {TaskStatus::End::NotStarted, rc};
    task.waited_ = true;
    return task;
  }
  task.pid_ = pid;
  task.outFd_ = pipeFds[0];
  return task;
}

Task::Task(Task&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      startError_(o.startError_),
      outFd_(std::exchange(o.outFd_, -1)),
      waited_(o.waited_),
      status_(o.status_) {}

Task& Task::operator=(Task&& o) noexcept {
  if (this != &o) {
    if (outFd_ >= 0) ::close(outFd_);
    pid_ = std::exchange(o.pid_, -1);
    startError_ = o.startError_;
    outFd_ = std::exchange(o.outFd_, -1);
    waited_ = o.waited_;
    status_ = o.status_;
  }
  return *this;
}

Task::~Task() {
  if (outFd_ >= 0) ::close(outFd_);
}

std::string Task::readOutputToEnd() {
  std::string out;
  if (outFd_ < 0) return out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(outFd_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(outFd_);
  outFd_ = -1;
  return out;
}

TaskStatus Task::waitUntilExit() {
  if (waited_) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  waited_ = true;
  if (r != pid_) {
    status_ = {TaskStatus::End::Unknown, errno};  // reaped elsewhere
  } else if (WIFEXITED(status)) {
    status_ = {TaskStatus::End::Exited, WEXITSTATUS(status)};
  } else if (WIFSIGNALED(status)) {
    status_ = {TaskStatus::End::Signaled, WTERMSIG(status)};
  }
  return status_;
}

}  // namespace pf
