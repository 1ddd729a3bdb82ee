// platform/process.h on posix_spawn: no fork, so a host with a large
// resident memory pays nothing for it. The environment is the host's, read
// through _NSGetEnviron (a dylib cannot link against `environ`).
#include "platform/process.h"

#include <crt_externs.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace pf {
namespace {

// Every return path destroys the file actions.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// macOS has no pipe2: both ends are marked close-on-exec right after, so
// programs started meanwhile by another thread of the host may inherit them
// for that moment.
int closeOnExecPipe(int fds[2]) {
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
}

}  // namespace

Task Task::launch(const std::string& path, const std::vector<std::string>& args, Output output) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  Task task;
  FileActions fa;
  int pipeFds[2] = {-1, -1};
  if (output == Output::Capture) {
    if (int err = closeOnExecPipe(pipeFds)) {
      task.startError_ = err;
      task.status_ = {TaskStatus::End::NotStarted, err};
      task.waited_ = true;
      return task;
    }
    posix_spawn_file_actions_adddup2(&fa.actions, pipeFds[1], STDOUT_FILENO);
  }
  pid_t pid = -1;
  // macOS's posix_spawn reports a failed exec as its result, so "could not
  // start" never looks like an exit status.
  int rc = posix_spawn(&pid, path.c_str(), &fa.actions, nullptr, cargv.data(), *_NSGetEnviron());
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
