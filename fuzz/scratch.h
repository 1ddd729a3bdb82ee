// A scratch folder for one fuzzing process: in memory where the machine has
// /dev/shm (the targets write and sync a file per input), removed at exit.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

inline std::string& scratchPath() {
  static std::string path;
  return path;
}

inline void removeScratch() {
  if (scratchPath().empty()) return;
  ::nftw(
      scratchPath().c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

inline const std::string& scratchFolder() {
  if (scratchPath().empty()) {
    struct stat st {};
    std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string templ = base + "/orvane-fuzz.XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    scratchPath() = templ;
    std::atexit(removeScratch);
  }
  return scratchPath();
}

}  // namespace fuzzing
