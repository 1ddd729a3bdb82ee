// Stand-in for /bin/ps, as far as the library uses it:
//   ps ax -o comm
// lists the command column of every process, of every user, with or without
// a terminal, under the header "COMM". The column holds the path of the
// process's executable, as macOS prints it; Linux's own ps prints only the
// first 15 bytes of the process name there. Where the executable cannot be
// read (kernel threads, another user's process without permission) the
// column holds the name, as macOS does for a process without a path.
// Any other arguments go to the system's ps unchanged.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/standin/journal.h"

namespace {

constexpr const char* kSystemPs = "/bin/ps";

std::vector<long> processIds() {
  std::vector<long> pids;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (pid > 0 && end && *end == '\0') pids.push_back(pid);
    }
    ::closedir(d);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Empty when the process has gone meanwhile.
std::string commandColumn(long pid) {
  std::string dir = "/proc/" + std::to_string(pid);
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink((dir + "/exe").c_str(), buf.data(), buf.size());
    if (n < 0) break;
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
  std::ifstream comm(dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  standin::record("ps", args);
  if (args != std::vector<std::string>{"ax", "-o", "comm"}) {
    std::vector<char*> real{const_cast<char*>(kSystemPs)};
    for (int i = 1; i < argc; ++i) real.push_back(argv[i]);
    real.push_back(nullptr);
    ::execv(kSystemPs, real.data());
    std::fprintf(stderr, "ps: %s: %s\n", kSystemPs, std::strerror(errno));
    return 127;
  }
  std::printf("COMM\n");
  for (long pid : processIds()) {
    std::string column = commandColumn(pid);
    if (!column.empty()) std::printf("%s\n", column.c_str());
  }
  return 0;
}
