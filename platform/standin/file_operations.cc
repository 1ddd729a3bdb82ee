// The file manager's operations on real files: copy, remove and trash.
//
// Copy walks the source once with directory descriptors and hands every
// regular file to a small pool of threads, each file going through
// copy_file_range so that the kernel copies in place, or clones the extents
// on a file system with reflinks. Folders get their modes and times last,
// once nothing more is written into them. Removal shares the folders of a
// tree out among threads in the same way.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
#include <thread>
#include <vector>

#include "platform/file_manager.h"
#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "platform/standin/trash.h"

namespace standin {
namespace {
std::mutex gTrashMutex;
std::optional<bool> gTrashRefuses;
}  // namespace

void setFileManagerTrashRefuses(std::optional<bool> refuses) {
  std::lock_guard lock(gTrashMutex);
  gTrashRefuses = refuses;
}

static bool fileManagerTrashRefuses() {
  {
    std::lock_guard lock(gTrashMutex);
    if (gTrashRefuses) return *gTrashRefuses;
  }
  const char* env = std::getenv("ORVANE_FILEMANAGER_TRASH");
  return env && std::string(env) == "refuse";
}

}  // namespace standin

namespace pf::fileManager {
namespace {

// NSCocoaErrorDomain file error codes.
constexpr long kNoSuchFileError = 4;
constexpr long kFeatureUnsupportedError = 3328;
constexpr long kReadUnknownError = 256;
constexpr long kReadNoPermissionError = 257;
constexpr long kReadNoSuchFileError = 260;
constexpr long kWriteUnknownError = 512;
constexpr long kWriteNoPermissionError = 513;
constexpr long kWriteFileExistsError = 516;
constexpr long kWriteOutOfSpaceError = 640;
constexpr long kWriteVolumeReadOnlyError = 642;

long readCode(int e) {
  if (e == EACCES || e == EPERM) return kReadNoPermissionError;
  if (e == ENOENT) return kReadNoSuchFileError;
  return kReadUnknownError;
}

long writeCode(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
      return kWriteNoPermissionError;
    case EEXIST:
      return kWriteFileExistsError;
    case ENOSPC:
    case EDQUOT:
      return kWriteOutOfSpaceError;
    case EROFS:
      return kWriteVolumeReadOnlyError;
    case ENOENT:
      return kNoSuchFileError;
    default:
      return kWriteUnknownError;
  }
}

struct Failure {
  int err;
  std::string path;
  long code;
};

void setError(Ref<Error>* error, const Failure& f) {
  if (error) *error = Error::fromErrno(f.err, f.path, f.code);
}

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

void closeKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// How many threads to copy or remove a tree with: one more than the cores
// we may run on, since each also waits on the file system now and then.
unsigned poolSize() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  unsigned cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 1u;
  return std::min(cores + 1, 4u);
}

// ---- removal

constexpr unsigned long kBtrfsMagic = 0x9123683E;

// A folder is emptied by a pool of threads, one subfolder at a time, every
// entry but subfolders unlinked where it is found; then the subfolders go,
// children before their parents. Stops at the first failure, leaving the
// rest in place.
class TreeRemoval {
 public:
  std::optional<Failure> remove(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string parent = ".", name = path;
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
      parent = slash == 0 ? "/" : path.substr(0, slash);
      name = path.substr(slash + 1);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Failure{errno, path, writeCode(errno)};
    if (name.empty() || name == "." || name == "..") return Failure{EINVAL, path, kWriteUnknownError};
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return Failure{errno, parent, writeCode(errno)};
    if (S_ISDIR(st.st_mode)) {
      removeTree(parentFd, parent, path, name.c_str());
    } else if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
      fail(errno, path);
    }
    ::close(parentFd);
    return failure_;
  }

 private:
  std::string root_;
  int rootFd_ = -1;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;   // subfolders to empty, relative to the root
  std::vector<std::string> found_;  // every subfolder, parents before children
  size_t pending_ = 0;              // queued or being emptied
  std::atomic<bool> failed_{false};
  std::optional<Failure> failure_;

  void fail(int err, const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = Failure{err, path, writeCode(err)};
    failed_ = true;
    ready_.notify_all();
  }

  std::string pathOf(const std::string& rel, const char* name = nullptr) const {
    std::string p = rel.empty() ? root_ : root_ + "/" + rel;
    return name ? p + "/" + name : p;
  }

  // Unlinks what is not a folder, in inode order once the whole listing is
  // read (so no entry is skipped), and queues the subfolders.
  void empty(const std::string& rel) {
    int fd = rel.empty() ? ::openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : ::openat(rootFd_, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
      if (fd >= 0) closeKeepingErrno(fd);
      return fail(errno, pathOf(rel));
    }
    std::vector<std::string> subfolders;
    std::vector<std::pair<ino_t, std::string>> files;
    while (!failed_) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        if (errno) fail(errno, pathOf(rel));
        break;
      }
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          fail(errno, pathOf(rel, n));
          break;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        subfolders.push_back(rel.empty() ? std::string(n) : rel + "/" + n);
      } else {
        files.push_back({e->d_ino, n});
      }
    }
    std::sort(files.begin(), files.end());
    for (auto& [ino, n] : files) {
      if (failed_) break;
      if (::unlinkat(::dirfd(dir), n.c_str(), 0) != 0) {
        fail(errno, pathOf(rel, n.c_str()));
        break;
      }
    }
    ::closedir(dir);
    std::lock_guard lock(mutex_);
    for (auto& s : subfolders) {
      found_.push_back(s);
      queue_.push_back(std::move(s));
      ++pending_;
    }
    --pending_;
    ready_.notify_all();
  }

  void worker() {
    while (true) {
      std::string rel;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return failed_ || pending_ == 0 || !queue_.empty(); });
        if (failed_ || queue_.empty()) return;
        rel = std::move(queue_.front());
        queue_.pop_front();
      }
      empty(rel);
    }
  }

  // One folder, depth first on this thread: for what a listing skipped.
  bool removeSequentially(int parentFd, const std::string& parentPath, const char* name) {
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string path = parentPath + "/" + name;
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
      if (fd >= 0) closeKeepingErrno(fd);
      fail(errno, path);
      return false;
    }
    bool ok = true;
    for (int round = 0; ok; ++round) {
      while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        if (::unlinkat(::dirfd(dir), n, 0) == 0) continue;
        if (errno != EISDIR || !removeSequentially(::dirfd(dir), path, n)) {
          if (!failed_) fail(errno, path + "/" + n);
          ok = false;
          break;
        }
      }
      if (!ok || ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) break;
      if (errno != ENOTEMPTY || round == 8) {
        fail(errno, path);
        ok = false;
      }
      ::rewinddir(dir);
    }
    ::closedir(dir);
    return ok;
  }

  // rmdir, or, when something is left (an entry the listing skipped, or one
  // added meanwhile), another round on this thread.
  bool removeFolder(int parentFd, const std::string& parentPath, const char* name) {
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) return true;
    if (errno == ENOTEMPTY) return removeSequentially(parentFd, parentPath, name);
    fail(errno, parentPath + "/" + name);
    return false;
  }

  void removeTree(int parentFd, const std::string& parent, const std::string& path, const char* name) {
    root_ = path;
    rootFd_ = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd_ < 0) return fail(errno, path);
    pending_ = 1;
    queue_.push_back("");
    // btrfs takes unlinks in one subvolume one at a time: more threads only
    // wait on each other there.
    struct statfs volume {};
    bool serialises = ::fstatfs(rootFd_, &volume) == 0 && static_cast<unsigned long>(volume.f_type) == kBtrfsMagic;
    std::vector<std::thread> pool;
    for (unsigned i = 1; !serialises && i < poolSize(); ++i) pool.emplace_back([this] { worker(); });
    worker();
    for (auto& t : pool) t.join();
    // Children were found after their parents: backwards, each is empty
    // by the time it comes.
    for (size_t i = found_.size(); !failed_ && i-- > 0;) {
      const std::string& rel = found_[i];
      if (::unlinkat(rootFd_, rel.c_str(), AT_REMOVEDIR) == 0) continue;
      if (errno != ENOTEMPTY) {
        fail(errno, pathOf(rel));
        break;
      }
      auto slash = rel.find_last_of('/');
      std::string parentRel = slash == std::string::npos ? "" : rel.substr(0, slash);
      int fd = ::openat(rootFd_, parentRel.empty() ? "." : parentRel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        fail(errno, pathOf(parentRel));
        break;
      }
      bool removed = removeFolder(fd, pathOf(parentRel), rel.c_str() + (slash == std::string::npos ? 0 : slash + 1));
      ::close(fd);
      if (!removed) break;
    }
    if (!failed_) removeFolder(parentFd, parent, name);
    ::close(rootFd_);
  }
};

// ---- copy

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
    if (failure_ && createdDestination_) TreeRemoval().remove(dst_);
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

bool copyItemAtPath(const std::string& source, const std::string& destination, Ref<Error>* error) {
  standin::record("copyItemAtPath", {source, destination});
  if (error) *error = nullptr;
  auto failure = TreeCopy(source, destination).run();
  if (failure) setError(error, *failure);
  return !failure;
}

bool removeItemAtPath(const std::string& path, Ref<Error>* error) {
  standin::record("removeItemAtPath", {path});
  if (error) *error = nullptr;
  auto failure = TreeRemoval().remove(path);
  if (failure) setError(error, *failure);
  return !failure;
}

bool trashItemAtURL(const URL* url, Ref<URL>* resultingURL, Ref<Error>* error) {
  standin::record("trashItemAtURL", {url ? url->absoluteString() : "(null)"});
  if (resultingURL) *resultingURL = nullptr;
  if (error) *error = nullptr;
  if (!url || !url->isFileURL()) {
    if (error)
      *error = Error::make("NSCocoaErrorDomain", kFeatureUnsupportedError, "The operation couldn\u2019t be completed.");
    return false;
  }
  if (standin::fileManagerTrashRefuses()) {
    if (error)
      *error = Error::make("NSCocoaErrorDomain", kFeatureUnsupportedError,
                           "The operation couldn\u2019t be completed. (Trash refused by script.)");
    return false;
  }
  auto outcome = standin::moveToTrash(url->path());
  if (outcome.error) {
    setError(error, Failure{outcome.error, url->path(), writeCode(outcome.error)});
    return false;
  }
  if (resultingURL) *resultingURL = URL::fileURLWithPath(outcome.trashedPath);
  return true;
}

}  // namespace pf::fileManager
