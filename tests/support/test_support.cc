#include "tests/support/test_support.h"

#include "platform/standin/files.h"
#include "platform/standin/journal.h"
#include "tests/support/file_system.h"
#include "tests/support/spawn_arguments.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {
// The stand-in keeps what it records only when asked, so that a host does
// not grow; every test program asks, before its first test.
const bool kRecordsKept = [] {
  standin::keepRecords(true);
  return true;
}();
}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // The folder by its own path: a TMPDIR through a symbolic link or with a
  // slash at its end names it otherwise than the programs run in it see it.
  char resolved[PATH_MAX];
  path_ = ::realpath(tmpl.c_str(), resolved) ? resolved : tmpl;
}

TempDir::~TempDir() {
  removeTree(path_);
}

std::string buildPath(const std::string& rel) {
  return std::string(ORVANE_BUILD_DIR) + "/" + rel;
}
std::string sourcePath(const std::string& rel) {
  return std::string(ORVANE_SOURCE_DIR) + "/" + rel;
}

void writeFile(const std::string& path, const std::string& contents, unsigned mode) {
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  ::chmod(path.c_str(), mode);
}

std::optional<std::string> readFile(const std::string& path) {
  return standin::readFile(path);
}

std::string mountInfoField(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      out += octal;
    } else {
      out += c;
    }
  }
  return out;
}

void makeDirs(const std::string& path) {
  std::filesystem::create_directories(path);
}

namespace {

// Gives the owner back what removal needs inside a tree a test locked: write
// and search on every folder, no immutable flag. Links are never followed.
void openUp(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  setImmutable(path, false);
  if (!S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    openUp(it->path());
}

}  // namespace

void removeTree(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  openUp(path);
  ec.clear();
  std::filesystem::remove_all(path, ec);
  if (ec) std::fprintf(stderr, "cannot remove the test folder %s: %s\n", path.c_str(), ec.message().c_str());
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& input) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) {
    if (v.empty())
      merged.erase(k);
    else
      merged[k] = v;
  }
  auto envp = envpFor(merged);
  auto argv = argvFor(program, args);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ProcessResult r;
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    r.err = std::string("could not start: ") + std::strerror(rc);
    return r;
  }
  size_t written = 0;
  if (input.empty()) ::close(in[1]);
  bool inOpen = !input.empty();
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen || inOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inOpen) fds[n++] = {in[1], POLLOUT, 0};
    if (::poll(fds, n, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == input.size()) {
          ::close(in[1]);
          inOpen = false;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      std::string& dest = fds[i].fd == out[0] ? r.out : r.err;
      if (got > 0) {
        dest.append(buf, static_cast<size_t>(got));
      } else {
        if (fds[i].fd == out[0])
          outOpen = false;
        else
          errOpen = false;
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

int exitStatusInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool becomeUser(unsigned id) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(id)) == 0 && ::setuid(static_cast<uid_t>(id)) == 0;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace testing_support
