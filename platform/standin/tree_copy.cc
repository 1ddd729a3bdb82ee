// The file manager's copy of a tree.
//
// Copy walks the source once with directory descriptors and hands every
// regular file to a small pool of threads, each file going through
// copy_file_range so that the kernel copies in place, or clones the extents
// on a file system with reflinks. Folders get their modes and times last,
// once nothing more is written into them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/standin/file_operations.h"

namespace pf::fileManager::detail {
namespace {

std::string join(const std::string& base, const std::string& rel) {
  return rel.empty() ? base : base + "/" + rel;
}

// The bits new files lose; when unknown, all of them, so every mode is set
// explicitly. Read from /proc: umask(2) would change it for other threads.
mode_t currentUmask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 0777;
}

class TreeCopy {
 public:
  TreeCopy(std::string source, std::string destination) : src_(std::move(source)), dst_(std::move(destination)) {}

  std::optional<Failure> run() {
    struct stat st {};
    if (::lstat(src_.c_str(), &st) != 0) return Failure{errno, src_, readCode(errno)};
    struct stat existing {};
    if (::lstat(dst_.c_str(), &existing) == 0) return Failure{EEXIST, dst_, kWriteFileExistsError};
    // A folder copied into itself would never end.
    if (S_ISDIR(st.st_mode) && insideSource()) return Failure{EINVAL, dst_, kWriteUnknownError};
    umask_ = currentUmask();
    uid_ = ::geteuid();
    gid_ = ::getegid();

    if (S_ISREG(st.st_mode)) {
      copyFile(AT_FDCWD, src_.c_str(), AT_FDCWD, dst_.c_str(), st, src_, dst_);
    } else if (S_ISLNK(st.st_mode)) {
      copyLink(AT_FDCWD, src_.c_str(), AT_FDCWD, dst_.c_str(), st, src_, dst_);
    } else if (S_ISDIR(st.st_mode)) {
      copyTree(st);
    } else {
      copySpecial(AT_FDCWD, dst_.c_str(), st, dst_);
    }
    if (failure_ && createdDestination_) removeTree(dst_);
    return failure_;
  }

 private:
  struct FileJob {
    std::string rel;
    struct stat st;
  };

  std::string src_, dst_;
  mode_t umask_ = 0777;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int srcRoot_ = -1, dstRoot_ = -1;
  bool createdDestination_ = false;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<FileJob> queue_;
  bool walkDone_ = false;
  std::atomic<bool> failed_{false};
  std::optional<Failure> failure_;  // the first one, under mutex_
  std::vector<FileJob> folders_;    // children before their parents

  bool insideSource() const {
    auto slash = dst_.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dst_.substr(0, slash);
    char* source = ::realpath(src_.c_str(), nullptr);
    char* folder = ::realpath(parent.c_str(), nullptr);
    bool inside = false;
    if (source && folder) {
      std::string s = source, f = folder;
      inside = f == s || (f.compare(0, s.size(), s) == 0 && (s == "/" || f[s.size()] == '/'));
    }
    std::free(source);
    std::free(folder);
    return inside;
  }

  void fail(int err, const std::string& path, long code) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = Failure{err, path, code};
    failed_ = true;
    ready_.notify_all();
  }
  void failRead(int err, const std::string& path) { fail(err, path, readCode(err)); }
  void failWrite(int err, const std::string& path) { fail(err, path, writeCode(err)); }

  // Set-id bits only survive when the copy keeps the owner, as cp -p does:
  // a set-user-id program of someone else must not become one of ours.
  mode_t keptMode(const struct stat& st) const {
    mode_t mode = st.st_mode & 07777;
    if (st.st_uid != uid_) mode &= ~S_ISUID;
    if (st.st_gid != gid_) mode &= ~S_ISGID;
    return mode;
  }

  static void copyAttributes(int in, int out) {
    char names[4096];
    ssize_t len = ::flistxattr(in, names, sizeof names);
    std::vector<char> big;
    if (len < 0 && errno == ERANGE) {
      len = ::flistxattr(in, nullptr, 0);
      if (len <= 0) return;
      big.resize(static_cast<size_t>(len));
      len = ::flistxattr(in, big.data(), big.size());
    }
    if (len <= 0) return;
    const char* list = big.empty() ? names : big.data();
    std::vector<char> value;
    for (const char* name = list; name < list + len; name += std::strlen(name) + 1) {
      ssize_t size = ::fgetxattr(in, name, nullptr, 0);
      if (size < 0) continue;
      value.resize(static_cast<size_t>(size) + 1);
      size = ::fgetxattr(in, name, value.data(), value.size());
      // Attributes of namespaces we may not write (trusted, security) are
      // left behind, as for any unprivileged copy.
      if (size >= 0) ::fsetxattr(out, name, value.data(), static_cast<size_t>(size), 0);
    }
  }

  // Answers errno, 0 when all bytes arrived.
  static int copyData(int in, int out, off_t size, bool* readFailed) {
    off_t left = size;
    while (left > 0) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
      if (n > 0) {
        left -= n;
        continue;
      }
      if (n == 0) return 0;  // the file shrank while we copied
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
      return errno;
    }
    if (left <= 0) return 0;
    // The kernel cannot copy between these two: bytes through user space,
    // from where copy_file_range stopped.
    std::vector<char> buffer(1 << 18);
    while (true) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        *readFailed = true;
        return errno;
      }
      for (ssize_t done = 0; done < n;) {
        ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        done += w;
      }
    }
  }

  void copyFile(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st,
                const std::string& srcPath, const std::string& dstPath) {
    int in = ::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return failRead(errno, srcPath);
    mode_t mode = keptMode(st);
    int out = ::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) {
      closeKeepingErrno(in);
      return failWrite(errno, dstPath);
    }
    if (dstDir == AT_FDCWD) createdDestination_ = true;
    bool readFailed = false;
    int err = copyData(in, out, st.st_size, &readFailed);
    if (!err) {
      copyAttributes(in, out);
      if ((mode & umask_) || (mode & 07000)) {
        if (::fchmod(out, mode) != 0) err = errno;
      }
      const timespec times[2] = {st.st_atim, st.st_mtim};
      if (!err && ::futimens(out, times) != 0) err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) readFailed ? failRead(err, srcPath) : failWrite(err, dstPath);
  }

  void copyLink(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st,
                const std::string& srcPath, const std::string& dstPath) {
    std::vector<char> target(static_cast<size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
    ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size() - 1);
    if (n < 0) return failRead(errno, srcPath);
    target[static_cast<size_t>(n)] = 0;
    if (::symlinkat(target.data(), dstDir, dstName) != 0) return failWrite(errno, dstPath);
    if (dstDir == AT_FDCWD) createdDestination_ = true;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW) != 0) failWrite(errno, dstPath);
  }

  void copySpecial(int dstDir, const char* dstName, const struct stat& st, const std::string& dstPath) {
    if (::mknodat(dstDir, dstName, (st.st_mode & S_IFMT) | (keptMode(st) & 0777), st.st_rdev) != 0)
      return failWrite(errno, dstPath);
    if (dstDir == AT_FDCWD) createdDestination_ = true;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmodat(dstDir, dstName, keptMode(st), 0) != 0 || ::utimensat(dstDir, dstName, times, 0) != 0)
      failWrite(errno, dstPath);
  }

  void worker() {
    while (true) {
      FileJob job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return failed_ || walkDone_ || !queue_.empty(); });
        if (failed_ || queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      copyFile(srcRoot_, job.rel.c_str(), dstRoot_, job.rel.c_str(), job.st, join(src_, job.rel), join(dst_, job.rel));
    }
  }

  void copyTree(const struct stat& rootStat) {
    if (::mkdir(dst_.c_str(), 0700) != 0) return failWrite(errno, dst_);
    createdDestination_ = true;
    srcRoot_ = ::open(src_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (srcRoot_ < 0) return failRead(errno, src_);
    dstRoot_ = ::open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dstRoot_ < 0) {
      failWrite(errno, dst_);
      ::close(srcRoot_);
      return;
    }
    // The walk is cheap next to the bytes; the pool copies while it goes on.
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < poolSize(); ++i) pool.emplace_back([this] { worker(); });
    walk(srcRoot_, dstRoot_, "");
    {
      std::lock_guard lock(mutex_);
      walkDone_ = true;
    }
    ready_.notify_all();
    worker();
    for (auto& t : pool) t.join();

    if (!failed_) {
      for (auto& f : folders_) {
        const timespec times[2] = {f.st.st_atim, f.st.st_mtim};
        if (::fchmodat(dstRoot_, f.rel.c_str(), keptMode(f.st), 0) != 0 ||
            ::utimensat(dstRoot_, f.rel.c_str(), times, 0) != 0) {
          failWrite(errno, join(dst_, f.rel));
          break;
        }
      }
    }
    if (!failed_) {
      const timespec times[2] = {rootStat.st_atim, rootStat.st_mtim};
      if (::fchmod(dstRoot_, keptMode(rootStat)) != 0 || ::futimens(dstRoot_, times) != 0) failWrite(errno, dst_);
    }
    ::close(srcRoot_);
    ::close(dstRoot_);
  }

  void walk(int srcFd, int dstFd, const std::string& rel) {
    int listFd = ::openat(srcFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
      if (listFd >= 0) closeKeepingErrno(listFd);
      return failRead(errno, join(src_, rel));
    }
    copyAttributes(srcFd, dstFd);
    while (!failed_) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        if (errno) failRead(errno, join(src_, rel));
        break;
      }
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      std::string childRel = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      if (::fstatat(srcFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failRead(errno, join(src_, childRel));
        break;
      }
      if (S_ISREG(st.st_mode)) {
        {
          std::lock_guard lock(mutex_);
          queue_.push_back({std::move(childRel), st});
        }
        ready_.notify_one();
      } else if (S_ISDIR(st.st_mode)) {
        if (::mkdirat(dstFd, name, 0700) != 0) {
          failWrite(errno, join(dst_, childRel));
          break;
        }
        int childSrc = ::openat(srcFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childSrc < 0) {
          failRead(errno, join(src_, childRel));
          break;
        }
        int childDst = ::openat(dstFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childDst < 0) {
          failWrite(errno, join(dst_, childRel));
          ::close(childSrc);
          break;
        }
        walk(childSrc, childDst, childRel);
        ::close(childSrc);
        ::close(childDst);
        folders_.push_back({std::move(childRel), st});
      } else if (S_ISLNK(st.st_mode)) {
        copyLink(srcFd, name, dstFd, name, st, join(src_, childRel), join(dst_, childRel));
      } else {
        copySpecial(dstFd, name, st, join(dst_, childRel));
      }
    }
    ::closedir(dir);
  }
};

}  // namespace

std::optional<Failure> copyTree(const std::string& source, const std::string& destination) {
  return TreeCopy(source, destination).run();
}

}  // namespace pf::fileManager::detail
