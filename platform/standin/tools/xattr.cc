// Stand-in for /usr/bin/xattr, as far as the library uses it:
//   xattr -d [-r] [-s] NAME PATH...
// removes the extended attribute NAME (with -r from everything inside a
// folder as well, never following links; with -s from a link itself).
// Linux keeps such attributes in the user namespace: "com.apple.quarantine"
// is "user.com.apple.quarantine" here.
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/standin/journal.h"

namespace {

std::string gName;
int gStatus = 0;

std::string linuxName(const std::string& name) {
  for (const char* ns : {"user.", "trusted.", "security.", "system."})
    if (name.compare(0, std::strlen(ns), ns) == 0) return name;
  return "user." + name;
}

int usage() {
  std::fprintf(stderr, "usage: xattr -d [-r] [-s] attr_name file [file ...]\n");
  return 2;
}

// With -r an item without the attribute is not worth a word.
int removeFromEntry(const char* path, const struct stat*, int type, FTW*) {
  int rc = type == FTW_SL ? ::lremovexattr(path, gName.c_str()) : ::removexattr(path, gName.c_str());
  if (rc != 0 && errno != ENODATA && errno != ENOTSUP && errno != EPERM) {
    std::fprintf(stderr, "xattr: [Errno %d] %s: '%s'\n", errno, std::strerror(errno), path);
    gStatus = 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  standin::record("xattr", args);
  bool remove = false, recursive = false, noFollow = false;
  size_t i = 0;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    for (char c : args[i].substr(1)) {
      if (c == 'd') {
        remove = true;
      } else if (c == 'r') {
        recursive = true;
      } else if (c == 's') {
        noFollow = true;
      } else {
        return usage();
      }
    }
  }
  if (!remove || args.size() < i + 2) return usage();
  const std::string asked = args[i];
  gName = linuxName(asked);
  for (++i; i < args.size(); ++i) {
    const std::string& path = args[i];
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      std::fprintf(stderr, "xattr: No such file: %s\n", path.c_str());
      gStatus = 1;
      continue;
    }
    if (recursive) {
      ::nftw(path.c_str(), removeFromEntry, 64, FTW_PHYS);
      continue;
    }
    int rc = noFollow ? ::lremovexattr(path.c_str(), gName.c_str()) : ::removexattr(path.c_str(), gName.c_str());
    if (rc != 0) {
      if (errno == ENODATA)
        std::fprintf(stderr, "xattr: %s: No such xattr: %s\n", path.c_str(), asked.c_str());
      else
        std::fprintf(stderr, "xattr: [Errno %d] %s: '%s'\n", errno, std::strerror(errno), path.c_str());
      gStatus = 1;
    }
  }
  return gStatus;
}
