// Seam: statfs(2), the file system that holds a path.
//
// May live here: what the platform's statfs reports of a mounted file system
// (its flags, where it is mounted and what it is mounted from), nothing else.
// The names are our own, apart from the platform's macros for the same
// values. The stand-in takes the mount that holds the path, with its
// symbolic links resolved, from the process's mount table
// (/proc/self/mountinfo, or the file ORVANE_MOUNTINFO names, in the same
// format, read at each call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pf {

// The f_flags bit of the root file system (MNT_ROOTFS).
constexpr uint32_t kStatFsRootFileSystem = 0x00004000;
// The sizes of the name fields: MNAMELEN and MFSTYPENAMELEN.
constexpr size_t kStatFsPathLength = 1024;
constexpr size_t kStatFsTypeNameLength = 16;

// struct statfs, the fields the library reads. Names are NUL-terminated and
// cut to fit, as the platform's are.
struct StatFs {
  uint32_t f_flags = 0;
  char f_fstypename[kStatFsTypeNameLength] = {};
  char f_mntonname[kStatFsPathLength] = {};
  char f_mntfromname[kStatFsPathLength] = {};
};

// statfs(path): nullopt where the call fails (no such path, no mount).
std::optional<StatFs> statfs(const std::string& path);

}  // namespace pf
