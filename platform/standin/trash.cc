// The freedesktop.org trash: files/NAME holds the item, info/NAME.trashinfo
// its original path and deletion date. The info file is created first with
// O_EXCL, which both reserves the name and makes a collision visible.
#include "platform/standin/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/standin/files.h"
#include "platform/standin/mount_table.h"
#include "platform/standin/percent_encoding.h"

namespace standin {
namespace {

constexpr const char* kInfoSuffix = ".trashinfo";

std::string dataHome() {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  return homeFolder() + "/.local/share";
}

// mkdir -p with the mode for what it creates.
int makeDirectories(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0)
    if (int e = makeDirectories(path.substr(0, slash), mode)) return e;
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// A trash folder we may use: a real folder (not a link), ours.
int prepareTrashDirectory(const std::string& trash, bool createParents) {
  if (createParents) {
    if (int e = makeDirectories(trash, 0700)) return e;
  } else if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
    return errno;
  }
  struct stat st {};
  if (::lstat(trash.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return EPERM;
  for (const char* sub : {"/files", "/info"})
    if (::mkdir((trash + sub).c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// The mount point that holds a canonical folder path. A mount laid over a
// folder hides the mounts beneath it, whose points may be longer prefixes
// of the path: the kernel is asked which mount it reached the folder
// through. Failing that, the longest mount point over it, the later of two
// equal ones.
std::string mountPointOf(const std::string& folder) {
  auto table = readMountTable();
  struct statx sx {};
  if (::statx(AT_FDCWD, folder.c_str(), AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    for (auto& m : table)
      if (m.id >= 0 && static_cast<unsigned long long>(m.id) == sx.stx_mnt_id && mountHolds(m.mountPoint, folder))
        return m.mountPoint;
  std::string best = "/";
  for (auto& m : table)
    if (mountHolds(m.mountPoint, folder) && m.mountPoint.size() >= best.size()) best = m.mountPoint;
  return best;
}

std::string deletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// Reserves a name in the trash, writes its info file and renames the item
// into files/. Answers errno, 0 on success.
int trashInto(const std::string& trash, const std::string& item, const std::string& name, const std::string& infoPath,
              std::string* trashedPath) {
  std::string info = "[Trash Info]\nPath=" + percentEncodePath(infoPath) + "\nDeletionDate=" + deletionDate() + "\n";
  // The info file's name is the candidate's and ".trashinfo": a long name
  // is shortened in the trash (its info file keeps the whole path), by
  // whole characters.
  long nameMax = ::pathconf((trash + "/info").c_str(), _PC_NAME_MAX);
  size_t suffix = std::strlen(kInfoSuffix);
  size_t longest = (nameMax > static_cast<long>(suffix) ? static_cast<size_t>(nameMax) : 255) - suffix;
  for (unsigned n = 1; n < 100000; ++n) {
    std::string number = n == 1 ? "" : "." + std::to_string(n);
    size_t keep = std::min(name.size(), longest - std::min(longest, number.size()));
    // Not inside a character: it has at most three bytes after its first.
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() && (name[keep] & 0xC0) == 0x80; ++back) --keep;
    if (keep == 0) return ENAMETOOLONG;
    std::string candidate = name.substr(0, keep) + number;
    std::string infoFile = trash + "/info/" + candidate + kInfoSuffix;
    int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    std::string target = trash + "/files/" + candidate;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {  // left behind by another client
      ::close(fd);
      ::unlink(infoFile.c_str());
      continue;
    }
    bool written = standin::writeAll(fd, info);
    int closeError = ::close(fd) == 0 ? 0 : errno;
    if (!written || closeError) {
      int e = written ? closeError : (errno ? errno : EIO);
      ::unlink(infoFile.c_str());
      return e;
    }
    if (::rename(item.c_str(), target.c_str()) != 0) {
      int e = errno;
      ::unlink(infoFile.c_str());
      return e;
    }
    *trashedPath = target;
    return 0;
  }
  return EEXIST;
}

// The trash at the top of a file system: $topdir/.Trash/$uid when the
// administrator provided a sticky $topdir/.Trash, else $topdir/.Trash-$uid.
std::optional<std::string> topTrashDirectory(const std::string& topdir, int* error) {
  std::string base = topdir == "/" ? "" : topdir;
  std::string uid = std::to_string(getuid());
  struct stat st {};
  std::string shared = base + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    std::string mine = shared + "/" + uid;
    if (prepareTrashDirectory(mine, false) == 0) return mine;
  }
  std::string own = base + "/.Trash-" + uid;
  if (int e = prepareTrashDirectory(own, false)) {
    *error = e;
    return std::nullopt;
  }
  return own;
}

}  // namespace

std::string homeTrashDirectory() {
  return dataHome() + "/Trash";
}

TrashOutcome moveToTrash(const std::string& given) {
  TrashOutcome out;
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // No file has a NUL in its path; the system calls would stop at it and
  // take another item.
  if (path.empty() || path == "/" || path.find('\0') != std::string::npos) return {EINVAL, {}};
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    if (!::getcwd(cwd.data(), cwd.size())) return {errno, {}};
    path = std::string(cwd.data()) + "/" + path;
  }
  auto slash = path.find_last_of('/');
  std::string name = path.substr(slash + 1);
  if (name == "." || name == "..") return {EINVAL, {}};
  // The parent resolved, the item itself not: a link is trashed as a link.
  char* resolved = ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr);
  if (!resolved) return {errno, {}};
  std::string parent = resolved;
  std::free(resolved);
  std::string item = (parent == "/" ? "" : parent) + "/" + name;

  struct stat itemStat {};
  if (::lstat(item.c_str(), &itemStat) != 0) return {errno, {}};

  std::string home = homeTrashDirectory();
  struct stat dataStat {};
  bool sameDevice = makeDirectories(dataHome(), 0700) == 0 && ::stat(dataHome().c_str(), &dataStat) == 0 &&
                    dataStat.st_dev == itemStat.st_dev;
  int error = 0;
  if (sameDevice) {
    error = prepareTrashDirectory(home, true);
    if (!error) error = trashInto(home, item, name, item, &out.trashedPath);
    // Same device but another mount (a bind mount): try the top trash.
    if (error != EXDEV) {
      out.error = error;
      return out;
    }
  }
  std::string topdir = mountPointOf(parent);
  auto trash = topTrashDirectory(topdir, &error);
  if (!trash) return {error, {}};
  // Paths in a top trash are relative to its top folder.
  std::string relative = topdir == "/" ? item.substr(1) : item.substr(topdir.size() + 1);
  out.error = trashInto(*trash, item, name, relative, &out.trashedPath);
  return out;
}

}  // namespace standin
