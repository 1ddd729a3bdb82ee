// platform/statfs.h over statfs(2) with 64-bit inodes (statfs$INODE64 on
// x86-64; abi.h asserts the structure's layout).
#include "platform/statfs.h"

#include <string.h>
#include <sys/mount.h>

#include "platform/macos/abi.h"

namespace pf {

static_assert(kStatFsRootFileSystem == MNT_ROOTFS);
// The 64-bit-inode structure's names are MAXPATHLEN long (MNAMELEN is the
// old structure's 90).
static_assert(kStatFsPathLength == sizeof(((struct statfs*)0)->f_mntonname) &&
              kStatFsTypeNameLength == sizeof(((struct statfs*)0)->f_fstypename));

std::optional<StatFs> statfs(const std::string& path) {
  struct ::statfs fs;
  if (path.find('\0') != std::string::npos || ::statfs(path.c_str(), &fs) != 0) return std::nullopt;
  StatFs out;
  out.f_flags = fs.f_flags;
  static_assert(sizeof out.f_fstypename == sizeof fs.f_fstypename && sizeof out.f_mntonname == sizeof fs.f_mntonname &&
                sizeof out.f_mntfromname == sizeof fs.f_mntfromname);
  memcpy(out.f_fstypename, fs.f_fstypename, sizeof out.f_fstypename);
  memcpy(out.f_mntonname, fs.f_mntonname, sizeof out.f_mntonname);
  memcpy(out.f_mntfromname, fs.f_mntfromname, sizeof out.f_mntfromname);
  // The platform terminates each name; keep that true whatever it handed back.
  out.f_fstypename[sizeof out.f_fstypename - 1] = '\0';
  out.f_mntonname[sizeof out.f_mntonname - 1] = '\0';
  out.f_mntfromname[sizeof out.f_mntfromname - 1] = '\0';
  return out;
}

}  // namespace pf
