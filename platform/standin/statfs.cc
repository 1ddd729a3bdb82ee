// statfs from the mount table: the mount the kernel reached the resolved
// path through, or failing that the longest mount point that holds it.
#include "platform/standin/statfs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/standin/journal.h"
#include "platform/standin/mount_table.h"

namespace pf {
namespace {

template <size_t N>
void copyName(char (&dest)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// The kernel's ID of the mount that holds `path`; -1 where it cannot be had.
long mountIdOf(const char* path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path, AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return -1;
  return static_cast<long>(sx.stx_mnt_id);
}

}  // namespace

std::optional<StatFs> statfs(const std::string& path) {
  standin::record("statfs", {path});
  char resolved[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), resolved)) return std::nullopt;
  const char* scripted = std::getenv("ORVANE_MOUNTINFO");
  bool real = !(scripted && *scripted);
  auto table = standin::readMountTable(real ? standin::kProcMountInfo : scripted);
  const standin::Mount* best = nullptr;
  // A mount laid over a folder hides the mounts beneath it, whose points may
  // be longer prefixes of the path: the real table is asked by mount ID.
  if (long id = real ? mountIdOf(resolved) : -1; id >= 0)
    for (auto& m : table)
      if (m.id == id && standin::mountHolds(m.mountPoint, resolved)) best = &m;
  if (!best) {
    for (auto& m : table) {
      // On equal mount points the later mount lies over the earlier one.
      if (standin::mountHolds(m.mountPoint, resolved) && (!best || m.mountPoint.size() >= best->mountPoint.size()))
        best = &m;
    }
  }
  if (!best) return std::nullopt;
  StatFs fs;
  if (best->mountPoint == "/") fs.f_flags |= kStatFsRootFileSystem;
  if (best->readOnly) fs.f_flags |= kStatFsReadOnly;
  copyName(fs.f_fstypename, best->fsType);
  copyName(fs.f_mntonname, best->mountPoint);
  copyName(fs.f_mntfromname, best->source);
  return fs;
}

}  // namespace pf
