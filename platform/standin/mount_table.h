// The kernel's table of mounts, read from a mountinfo file.
#pragma once

#include <string>
#include <vector>

namespace standin {

struct Mount {
  long id = -1;  // the kernel's mount ID, as statx's STATX_MNT_ID gives it
  std::string mountPoint;
  std::string fsType;
  std::string source;
  std::string device;  // "major:minor" of the file system
  bool readOnly = false;
};

constexpr const char* kProcMountInfo = "/proc/self/mountinfo";

// The mounts in table order (later mounts over earlier ones); empty when the
// file cannot be read.
std::vector<Mount> readMountTable(const std::string& mountInfoPath = kProcMountInfo);

// Whether `mountPoint` holds the absolute, resolved `path`.
bool mountHolds(const std::string& mountPoint, const std::string& path);

}  // namespace standin
