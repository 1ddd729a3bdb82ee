#include "tests/support/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {

bool setImmutable(const std::string& path, bool on, std::string* whyNot) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (whyNot) *whyNot = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  int error = errno;
  ::close(fd);
  if (!ok && whyNot) {
    if (error == EPERM)
      *whyNot = "the immutable flag needs root (CAP_LINUX_IMMUTABLE)";
    else
      *whyNot = std::string("the file system here does not take the immutable flag: ") + std::strerror(error);
  }
  return ok;
}

void clearImmutableTree(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  setImmutable(path, false);
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_symlink(ec)) setImmutable(it->path().string(), false);
}

namespace {

// Enters a mount namespace of this process's own, once; answers why not.
std::string ownMountNamespace() {
  static bool privateNamespace = false;
  if (privateNamespace) return "";
  if (::unshare(CLONE_NEWNS) != 0)
    return errno == EPERM ? "mounting a small file system needs root (a mount namespace of our own)"
                          : std::string("no mount namespace of our own: ") + std::strerror(errno);
  // Mounts made from here on stay in this process's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make mounts private: ") + std::strerror(errno);
  privateNamespace = true;
  return "";
}

}  // namespace

ScopedTmpfs::ScopedTmpfs(const std::string& path, const std::string& size, const std::string& moreOptions)
    : path_(path), reason_(ownMountNamespace()) {
  if (!reason_.empty()) return;
  std::string options = "size=" + size + ",mode=0755" + (moreOptions.empty() ? "" : "," + moreOptions);
  if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
    reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

ScopedTmpfs::~ScopedTmpfs() {
  if (mounted()) ::umount2(path_.c_str(), MNT_DETACH);
}

ScopedBindMount::ScopedBindMount(const std::string& from, const std::string& onto)
    : path_(onto), reason_(ownMountNamespace()) {
  if (!reason_.empty()) return;
  if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
    reason_ = std::string("cannot bind a folder: ") + std::strerror(errno);
}

ScopedBindMount::~ScopedBindMount() {
  if (mounted()) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace testing_support
