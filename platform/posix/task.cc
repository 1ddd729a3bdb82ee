// pf::Task on posix_spawn, shared by both backends: no fork, so a host with a
// large resident memory pays nothing for it. Each backend's launch decides
// which program runs and with which environment, then calls spawn.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace pf {
namespace {

// Every return path destroys the file actions and the attributes.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// The program gets standard input, output and error and nothing else of the
// host's: work left running after the host ends (the disk-image detach, the
// relaunch watcher) would otherwise keep the host's files open, and a file
// open on the image's volume keeps the detach from unmounting it. Each of
// the three the host has open is passed on, marked close-on-exec or not (a
// host may also run with one of them closed, which then stays closed). On
// macOS every descriptor not named by a file action is closed; on Linux all
// from 3 up are closed after the other actions.
int keepOnlyStandardDescriptors(FileActions& fa, SpawnAttributes& sa, bool outputCaptured) {
  auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
#if defined(__APPLE__)
  if (int err = posix_spawnattr_setflags(&sa.attributes, POSIX_SPAWN_CLOEXEC_DEFAULT)) return err;
#else
  (void)sa;
#endif
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fd == STDOUT_FILENO && outputCaptured) continue;  // the pipe's dup2 makes it
    if (!isOpen(fd)) continue;
#if defined(__APPLE__)
    if (int err = posix_spawn_file_actions_addinherit_np(&fa.actions, fd)) return err;
#else
    // A dup2 onto itself clears close-on-exec in the program, as an inherit
    // does on macOS.
    if (int err = posix_spawn_file_actions_adddup2(&fa.actions, fd, fd)) return err;
#endif
  }
#if defined(__APPLE__)
  return 0;
#else
  return posix_spawn_file_actions_addclosefrom_np(&fa.actions, STDERR_FILENO + 1);
#endif
}

// A pipe whose ends a started program does not inherit; errno on failure.
int closeOnExecPipe(int fds[2]) {
#if defined(__linux__)
  return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno;
#else
  // No pipe2: both ends are marked right after, so a program another thread
  // of the host starts meanwhile may inherit them for that moment.
  if (::pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return err;
    }
  }
  return 0;
#endif
}

// The capture pipe, its ends above the standard descriptors. Where the host
// has closed one of those, a new pipe end takes its number and would be
// passed on as the host's own, or dup2'd onto standard output from itself;
// such ends are held until a pipe above them is made, then closed.
int capturePipe(int fds[2]) {
  std::vector<int> held;
  int err = 0;
  while ((err = closeOnExecPipe(fds)) == 0 && (fds[0] <= STDERR_FILENO || fds[1] <= STDERR_FILENO)) {
    held.push_back(fds[0]);
    held.push_back(fds[1]);
  }
  for (int fd : held) ::close(fd);
  return err;
}

}  // namespace

Task Task::notStarted(int error) {
  Task task;
  task.startError_ = error;
  task.status_ = {TaskStatus::End::NotStarted, error};
  task.waited_ = true;
  return task;
}

Task Task::spawn(const std::string& program, std::vector<std::string> argv, Output output, char* const* envp) {
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  FileActions fa;
  SpawnAttributes sa;
  int pipeFds[2] = {-1, -1};
  if (output == Output::Capture) {
    if (int err = capturePipe(pipeFds)) return notStarted(err);
    posix_spawn_file_actions_adddup2(&fa.actions, pipeFds[1], STDOUT_FILENO);
  }
  if (int err = keepOnlyStandardDescriptors(fa, sa, output == Output::Capture)) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    return notStarted(err);
  }
  pid_t pid = -1;
  // posix_spawn reports a failed exec as its result (glibc and macOS alike),
  // so "could not start" never looks like an exit status.
  int rc = posix_spawn(&pid, program.c_str(), &fa.actions, &sa.attributes, cargv.data(), envp);
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  if (rc != 0) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    return notStarted(rc);
  }
  Task task;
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
