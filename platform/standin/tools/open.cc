// Stand-in for /usr/bin/open: opens an application bundle by starting its
// executable detached, in a session of its own, and returns at once.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/bundle.h"
#include "platform/standin/journal.h"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  standin::record("open", args);
  if (args.size() != 1) {
    std::fprintf(stderr, "Usage: open <path>\n");
    return 1;
  }
  std::string path = args[0];
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "The file %s does not exist.\n", path.c_str());
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) return 0;  // documents: nothing here opens them
  auto executable = pf::bundle::executableInBundle(path);
  std::string exe = executable.value_or("");
  if (!executable || ::access(exe.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "The application %s cannot be opened.\n", path.c_str());
    return 1;
  }
  // The opened application finds its own bundle; an override meant for the
  // caller must not follow it.
  unsetenv("ORVANE_MAIN_BUNDLE");
  // Started as the desktop starts an application, not as a child of the
  // caller: no signal blocked, every one at its default action. A host's
  // blocked SIGTERM or ignored SIGPIPE would otherwise reach the application
  // it relaunches.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* childArgv[] = {exe.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, childArgv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "The application %s cannot be opened.\n", path.c_str());
    return 1;
  }
  standin::record("open launched", {exe, std::to_string(pid)});
  return 0;
}
