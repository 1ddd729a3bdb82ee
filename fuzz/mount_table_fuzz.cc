// The kernel's mount table, as a file of any content.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch.h"
#include "platform/standin/files.h"
#include "platform/standin/mount_table.h"

namespace {

const std::string& tableFile() {
  static const std::string path = [] {
    std::string folder = fuzzing::scratchFolder();
    return folder + "/mountinfo";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::open(tableFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !standin::writeAll(fd, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
  ::close(fd);
  for (auto& mount : standin::readMountTable(tableFile())) {
    standin::mountHolds(mount.mountPoint, "/");
    standin::mountHolds(mount.mountPoint, mount.mountPoint + "/Applications");
  }
  return 0;
}
