// The kernel's mount table, as a file of any content, and statfs's answer
// from it when ORVANE_MOUNTINFO names that file.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch.h"
#include "platform/standin/files.h"
#include "platform/standin/mount_table.h"
#include "platform/standin/statfs.h"
#include "platform/statfs.h"

namespace {

const std::string& tableFile() {
  static const std::string path = [] {
    std::string folder = fuzzing::scratchFolder();
    ::unsetenv("ORVANE_JOURNAL");
    std::string file = folder + "/mountinfo";
    ::setenv("ORVANE_MOUNTINFO", file.c_str(), 1);
    return file;
  }();
  return path;
}

// A name as the platform's struct holds it: cut to fit, and to its first NUL.
std::string asHeld(const std::string& name, size_t room = pf::kStatFsPathLength) {
  std::string cut = name.substr(0, room - 1);
  return cut.substr(0, cut.find('\0'));
}

// The mount statfs must report: of those that hold the path, the one with
// the longest point, the later one of equal points, which lies over it.
void checkStatfs(const std::vector<standin::Mount>& table, const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) std::abort();
  const standin::Mount* expected = nullptr;
  for (auto& m : table)
    if (standin::mountHolds(m.mountPoint, resolved) &&
        (!expected || m.mountPoint.size() >= expected->mountPoint.size()))
      expected = &m;
  auto fs = pf::statfs(path);
  if (!fs != !expected) std::abort();
  if (!fs) return;
  bool root = (fs->f_flags & pf::kStatFsRootFileSystem) != 0;
  bool readOnly = (fs->f_flags & pf::kStatFsReadOnly) != 0;
  if (asHeld(expected->mountPoint) != fs->f_mntonname || asHeld(expected->source) != fs->f_mntfromname ||
      asHeld(expected->fsType, pf::kStatFsTypeNameLength) != fs->f_fstypename ||
      root != (expected->mountPoint == "/") || readOnly != expected->readOnly)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::open(tableFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !standin::writeAll(fd, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
  ::close(fd);
  auto table = standin::readMountTable(tableFile());
  for (auto& mount : table) {
    standin::mountHolds(mount.mountPoint, "/");
    standin::mountHolds(mount.mountPoint, mount.mountPoint + "/Applications");
  }
  checkStatfs(table, "/");
  checkStatfs(table, fuzzing::scratchFolder());
  return 0;
}
