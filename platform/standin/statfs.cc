// statfs from the mount table: the longest mount point that holds the
// resolved path is the file system that holds it.
#include "platform/standin/statfs.h"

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

}  // namespace

std::optional<StatFs> statfs(const std::string& path) {
  standin::record("statfs", {path});
  char resolved[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), resolved)) return std::nullopt;
  const char* scripted = std::getenv("ORVANE_MOUNTINFO");
  auto table = standin::readMountTable(scripted && *scripted ? scripted : standin::kProcMountInfo);
  const standin::Mount* best = nullptr;
  for (auto& m : table) {
    // On equal mount points the later mount lies over the earlier one.
    if (standin::mountHolds(m.mountPoint, resolved) && (!best || m.mountPoint.size() >= best->mountPoint.size()))
      best = &m;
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
