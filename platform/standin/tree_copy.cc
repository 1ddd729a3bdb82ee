// The file manager's copy of a tree, made as cp -a makes it.
//
// Work is handed out by folder: a thread takes a folder, creates everything
// in it and queues its subfolders, so that no two threads create entries in
// one folder at once (the file system would make them take turns). Large
// files go to a queue of their own, for whichever thread is free. Folders
// are reached by their paths from the two roots, a few components per call,
// so the descriptors held stay few whatever the depth, and no path handed to
// the kernel is longer than it takes.
//
// Bytes go through copy_file_range, which copies in the kernel or clones the
// extents on a file system with reflinks; between file systems that refuse
// it, through sendfile, and only then through a buffer. Holes stay holes.
// Names that share an inode in the source share one in the copy. Folders
// get their owners, modes and times last, once nothing more is written into
// them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/standin/file_operations.h"

namespace pf::fileManager::detail {
namespace {

// Files from this size on are queued for any thread rather than copied by
// the one that found them.
constexpr off_t kLargeFile = 1 << 20;
// Through user space: a page-aligned buffer of this size.
constexpr size_t kBufferSize = 1 << 18;
constexpr size_t kPageSize = 4096;
// At most this much path per open, well below what the kernel takes.
constexpr size_t kPathChunk = 2048;

// What one thread of the copy holds open at most: a folder of each tree,
// the listing of the source's, and a file of each.
constexpr rlim_t kDescriptorsPerThread = 5;

// How many threads the descriptors this process has left allow, at least
// one: a thread beyond them fails the copy with EMFILE where fewer threads
// would have made it. No bound when the limit or the open ones are unknown.
unsigned threadsForDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT_MAX;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return errno == EMFILE || errno == ENFILE ? 1 : UINT_MAX;
  rlim_t open = 0;
  while (dirent* e = ::readdir(fds))
    if (e->d_name[0] != '.') ++open;
  ::closedir(fds);
  open = open > 0 ? open - 1 : 0;  // the listing's own
  rlim_t spare = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
  return static_cast<unsigned>(std::clamp<rlim_t>(spare / kDescriptorsPerThread, 1, UINT_MAX));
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

// A folder of the source, kept until the end for what its copy gets last.
struct Folder {
  const Folder* parent;  // null for the root
  std::string name;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  timespec atime, mtime;
  // Its copy has a default access list, which gives what is created in it
  // modes of its own in place of the umask; set once the copy is listed.
  mutable bool defaultAcl = false;
};

// A name inside a folder of the tree.
struct Named {
  const Folder* folder;
  std::string name;
};

// Where an entry being copied lies, for messages: a name in a folder of the
// tree, or the root item itself when folder is null.
struct Where {
  const Folder* folder;
  const char* name;
};

std::string pathOf(const std::string& base, const Folder* folder, const char* name = nullptr) {
  std::vector<const std::string*> names;
  for (const Folder* f = folder; f && f->parent; f = f->parent) names.push_back(&f->name);
  std::string path = base;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + **it;
  if (name) path += std::string("/") + name;
  return path;
}

// openat that follows no link on the way, where the kernel can say so.
int openFolderBelow(int dirFd, const char* rel) {
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    long fd = ::syscall(SYS_openat2, dirFd, rel, &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    noOpenat2 = true;
  }
  return ::openat(dirFd, rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens a folder of the tree below its root's descriptor, at most
// kPathChunk bytes of path at a time. -1 with errno on failure.
int openFolder(int root, const Folder* folder) {
  std::vector<const std::string*> names;
  for (const Folder* f = folder; f && f->parent; f = f->parent) names.push_back(&f->name);
  if (names.empty()) return ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int fd = root;
  std::string piece;
  for (size_t i = names.size(); i-- > 0;) {
    if (!piece.empty()) piece += '/';
    piece += *names[i];
    if (i > 0 && piece.size() < kPathChunk) continue;
    int next = openFolderBelow(fd, piece.c_str());
    if (fd != root) closeKeepingErrno(fd);
    if (next < 0) return -1;
    fd = next;
    piece.clear();
  }
  return fd;
}

// The last folder opened below a root, kept open for the next call that
// asks for the same one.
class FolderCursor {
 public:
  explicit FolderCursor(int root) : root_(root) {}
  ~FolderCursor() { reset(); }
  FolderCursor(const FolderCursor&) = delete;
  FolderCursor& operator=(const FolderCursor&) = delete;
  int at(const Folder* folder) {
    if (folder != folder_ || fd_ < 0) {
      reset();
      fd_ = openFolder(root_, folder);
      folder_ = folder;
    }
    return fd_;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int root_;
  int fd_ = -1;
  const Folder* folder_ = nullptr;
};

struct AlignedBuffer {
  void operator()(char* p) const { ::operator delete(p, std::align_val_t(kPageSize)); }
};

class TreeCopy {
 public:
  TreeCopy(std::string source, std::string destination) : src_(std::move(source)), dst_(std::move(destination)) {}

  std::optional<Failure> run() {
    struct stat st {};
    if (::lstat(src_.c_str(), &st) != 0) return Failure{errno, src_, readCode(errno)};
    struct stat existing {};
    if (::lstat(dst_.c_str(), &existing) == 0) return Failure{EEXIST, dst_, kWriteFileExistsError};
    // A folder copied into itself would never end.
    if (S_ISDIR(st.st_mode) && insideSource(st)) return Failure{EINVAL, dst_, kWriteUnknownError};
    umask_ = currentUmask();
    uid_ = ::geteuid();
    createdGid_ = groupOfNewEntries();
    parentDefaultAcl_ = hasDefaultAcl(parentOfDestination().c_str());
    sourceDev_ = st.st_dev;

    const Where root{nullptr, nullptr};
    if (S_ISDIR(st.st_mode)) {
      copyTree(st);
    } else {
      copyEntry(AT_FDCWD, src_.c_str(), AT_FDCWD, dst_.c_str(), st, root);
    }
    if (failure_ && createdDestination_) removeTree(dst_);
    return failure_;
  }

 private:
  // Whether the copy ended up with the source's owner and group.
  struct Kept {
    bool uid, gid;
  };

  std::string src_, dst_;
  mode_t umask_ = 0777;
  uid_t uid_ = 0;
  gid_t createdGid_ = 0;  // the group new entries get
  dev_t sourceDev_ = 0;
  bool parentDefaultAcl_ = false;  // of the folder the destination lies in
  int srcRoot_ = -1, dstRoot_ = -1;
  struct stat dstRootStat_ {};
  unsigned threads_ = 1;
  bool createdDestination_ = false;
  // Set when copy_file_range refused files of the source's root volume
  // for this destination: the rest of them go straight to sendfile.
  std::atomic<bool> noKernelCopy_{false};

  std::mutex mutex_;  // guards what follows
  std::condition_variable ready_;
  std::deque<Folder> folders_;  // parents before children; addresses stay
  std::deque<const Folder*> folderQueue_;
  std::deque<Named> fileQueue_;
  unsigned busy_ = 0;                                    // threads at work on a folder or a file
  unsigned foldersBusy_ = 0;                             // of them, on a folder
  unsigned folderSlots_ = 1;                             // threads that may copy folders at once
  std::map<std::pair<dev_t, ino_t>, Named> firstNames_;  // of inodes with more than one name
  std::vector<std::pair<Named, Named>> links_;           // to make: first name, further name
  std::atomic<bool> failed_{false};
  std::optional<Failure> failure_;  // the first one

  std::string parentOfDestination() const {
    auto slash = dst_.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : dst_.substr(0, slash);
  }

  static bool hasDefaultAcl(const char* folder) {
    return ::getxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0;
  }

  // Whether entries created in this folder of the copy (the destination's
  // own folder for a null one) get their modes from a default access list.
  bool inheritsAcl(const Folder* folder) const { return folder ? folder->defaultAcl : parentDefaultAcl_; }

  // Whether the destination's folder is the source folder or lies inside
  // it, by identity on the way up: another mount of the source (a bind
  // mount) is the same folder under a path no comparison of paths relates.
  bool insideSource(const struct stat& source) const {
    int fd = ::open(parentOfDestination().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool inside = false;
    while (fd >= 0) {
      struct stat here {};
      struct stat above {};
      if (::fstat(fd, &here) != 0) break;
      if (here.st_dev == source.st_dev && here.st_ino == source.st_ino) {
        inside = true;
        break;
      }
      int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = up;
      // At the top, ".." is the folder itself.
      if (fd >= 0 && ::fstat(fd, &above) == 0 && above.st_dev == here.st_dev && above.st_ino == here.st_ino) break;
    }
    if (fd >= 0) ::close(fd);
    return inside;
  }

  // A folder with the set-group-id bit hands its group to what is created
  // in it, and the bit to new folders: the whole copy gets that group then.
  gid_t groupOfNewEntries() const {
    std::string parent = parentOfDestination();
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0 && (st.st_mode & S_ISGID)) return st.st_gid;
    return ::getegid();
  }

  void fail(int err, const std::string& path, long code) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = Failure{err, path, code};
    failed_ = true;
    ready_.notify_all();
  }
  std::string sourcePath(const Where& w) const { return w.folder ? pathOf(src_, w.folder, w.name) : src_; }
  std::string destinationPath(const Where& w) const { return w.folder ? pathOf(dst_, w.folder, w.name) : dst_; }
  void failRead(int err, const Where& w) { fail(err, sourcePath(w), readCode(err)); }
  void failWrite(int err, const Where& w) { fail(err, destinationPath(w), writeCode(err)); }

  // Owner and group as the source has them, where we may give them: root
  // gives any, others only a group of their own. A file system that keeps
  // no owners leaves the copy ours, as it does for cp -p.
  template <typename Chown>
  Kept keepOwner(uid_t uid, gid_t gid, Chown chown) const {
    Kept kept{uid == uid_, gid == createdGid_};
    if (kept.uid && kept.gid) return kept;
    if (uid_ == 0) {
      if (chown(uid, gid) == 0) return {true, true};
    } else if (!kept.gid && chown(static_cast<uid_t>(-1), gid) == 0) {
      kept.gid = true;
    }
    return kept;
  }

  // Set-id bits only survive with the owner they belong to, as with cp -p:
  // a set-user-id program of someone else must not become one of ours.
  static mode_t keptMode(mode_t mode, Kept kept) {
    mode &= 07777;
    if (!kept.uid) mode &= ~S_ISUID;
    if (!kept.gid) mode &= ~S_ISGID;
    return mode;
  }

  // Answers errno when the destination has no room for them, else 0.
  static int copyAttributes(int in, int out) {
    char names[4096];
    ssize_t len = ::flistxattr(in, names, sizeof names);
    std::vector<char> big;
    if (len < 0 && errno == ERANGE) {
      len = ::flistxattr(in, nullptr, 0);
      if (len <= 0) return 0;
      big.resize(static_cast<size_t>(len));
      len = ::flistxattr(in, big.data(), big.size());
    }
    if (len <= 0) return 0;
    const char* list = big.empty() ? names : big.data();
    std::vector<char> value;
    for (const char* name = list; name < list + len; name += std::strlen(name) + 1) {
      ssize_t size = ::fgetxattr(in, name, nullptr, 0);
      if (size < 0) continue;
      value.resize(static_cast<size_t>(size) + 1);
      size = ::fgetxattr(in, name, value.data(), value.size());
      // Attributes of namespaces we may not write (trusted, security) are
      // left behind, as for any unprivileged copy; those that do not fit
      // fail the copy, as bytes would.
      if (size >= 0 && ::fsetxattr(out, name, value.data(), static_cast<size_t>(size), 0) != 0 &&
          (errno == ENOSPC || errno == EDQUOT))
        return errno;
    }
    return 0;
  }

  // Bytes [offset, end) from in to out at the same place. Answers errno, 0
  // when done or when the file ended early (it shrank while we copied).
  int copyRange(int in, int out, off_t offset, off_t end, dev_t dev, bool* readFailed) {
    if (!noKernelCopy_ || dev != sourceDev_) {
      loff_t inOffset = offset, outOffset = offset;
      while (offset < end) {
        ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, static_cast<size_t>(end - offset), 0);
        if (n > 0) {
          offset += n;
          continue;
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        // Between file systems of different types, or without support.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
          if (errno == EXDEV && dev == sourceDev_) noKernelCopy_ = true;
          break;
        }
        return errno;
      }
      if (offset >= end) return 0;
    }
    // Blocks reserved in one go spare the file system finding them write by
    // write (a clone or an in-kernel copy needs none), and a volume too
    // small says so before anything is written.
    if (end - offset >= kLargeFile && ::fallocate(out, FALLOC_FL_KEEP_SIZE, offset, end - offset) != 0 &&
        (errno == ENOSPC || errno == EDQUOT))
      return errno;
    // sendfile still keeps the bytes in the kernel, from one page cache to
    // the other; it writes where out's offset stands.
    if (::lseek(out, offset, SEEK_SET) < 0) return errno;
    while (offset < end) {
      ssize_t n = ::sendfile(out, in, &offset, static_cast<size_t>(std::min<off_t>(end - offset, 1 << 30)));
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == EINVAL || errno == ENOSYS) break;
      return errno;
    }
    if (offset >= end) return 0;
    // Through user space, from where the kernel stopped.
    std::unique_ptr<char, AlignedBuffer> buffer(
        static_cast<char*>(::operator new(kBufferSize, std::align_val_t(kPageSize))));
    while (offset < end) {
      ssize_t n = ::pread(in, buffer.get(), static_cast<size_t>(std::min<off_t>(end - offset, kBufferSize)), offset);
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        *readFailed = true;
        return errno;
      }
      for (ssize_t done = 0; done < n;) {
        ssize_t w = ::pwrite(out, buffer.get() + done, static_cast<size_t>(n - done), offset + done);
        if (w < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        done += w;
      }
      offset += n;
    }
    return 0;
  }

  // Answers errno, 0 when all bytes arrived. A file with fewer blocks than
  // bytes may have holes: only its data is copied, so they stay holes.
  int copyData(int in, int out, const struct stat& st, bool* readFailed) {
    if (st.st_size == 0) return 0;
    if (st.st_blocks * 512 >= st.st_size) return copyRange(in, out, 0, st.st_size, st.st_dev, readFailed);
    for (off_t offset = 0; offset < st.st_size;) {
      off_t data = ::lseek(in, offset, SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // a hole to the end
      // A file system that cannot say where data lies: all of it, then.
      if (data < 0 && errno == EINVAL && offset == 0) return copyRange(in, out, 0, st.st_size, st.st_dev, readFailed);
      off_t hole = data < 0 ? -1 : ::lseek(in, data, SEEK_HOLE);
      if (hole < 0) {
        *readFailed = true;
        return errno;
      }
      if (int err = copyRange(in, out, data, std::min(hole, st.st_size), st.st_dev, readFailed)) return err;
      offset = hole;
    }
    return ::ftruncate(out, st.st_size) == 0 ? 0 : errno;
  }

  void copyFile(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st,
                const Where& where) {
    int in = ::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return failRead(errno, where);
    // Writable by its owner until the end: setting a user attribute needs
    // write permission, even through a descriptor open for writing.
    int out =
        ::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (st.st_mode & 0777) | S_IWUSR);
    if (out < 0) {
      closeKeepingErrno(in);
      return failWrite(errno, where);
    }
    if (!where.folder) createdDestination_ = true;
    bool readFailed = false;
    int err = copyData(in, out, st, &readFailed);
    if (!err) {
      // Owner first: chown would clear set-id bits and file capabilities.
      Kept kept = keepOwner(st.st_uid, st.st_gid, [&](uid_t u, gid_t g) { return ::fchown(out, u, g); });
      err = copyAttributes(in, out);
      mode_t mode = keptMode(st.st_mode, kept);
      bool asCreated = !(mode & umask_) && !(mode & 07000) && (mode & S_IWUSR) && !inheritsAcl(where.folder);
      if (!err && !asCreated && ::fchmod(out, mode) != 0) err = errno;
      const timespec times[2] = {st.st_atim, st.st_mtim};
      if (!err && ::futimens(out, times) != 0) err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) readFailed ? failRead(err, where) : failWrite(err, where);
  }

  void copyLink(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st,
                const Where& where) {
    std::vector<char> target(static_cast<size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
    ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size() - 1);
    if (n < 0) return failRead(errno, where);
    target[static_cast<size_t>(n)] = 0;
    if (::symlinkat(target.data(), dstDir, dstName) != 0) return failWrite(errno, where);
    if (!where.folder) createdDestination_ = true;
    keepOwner(st.st_uid, st.st_gid,
              [&](uid_t u, gid_t g) { return ::fchownat(dstDir, dstName, u, g, AT_SYMLINK_NOFOLLOW); });
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW) != 0) failWrite(errno, where);
  }

  void copySpecial(int dstDir, const char* dstName, const struct stat& st, const Where& where) {
    if (::mknodat(dstDir, dstName, (st.st_mode & S_IFMT) | (st.st_mode & 0777), st.st_rdev) != 0)
      return failWrite(errno, where);
    if (!where.folder) createdDestination_ = true;
    Kept kept = keepOwner(st.st_uid, st.st_gid,
                          [&](uid_t u, gid_t g) { return ::fchownat(dstDir, dstName, u, g, AT_SYMLINK_NOFOLLOW); });
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmodat(dstDir, dstName, keptMode(st.st_mode, kept), 0) != 0 || ::utimensat(dstDir, dstName, times, 0) != 0)
      failWrite(errno, where);
  }

  // Anything but a folder.
  void copyEntry(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st,
                 const Where& where) {
    if (S_ISREG(st.st_mode)) {
      copyFile(srcDir, srcName, dstDir, dstName, st, where);
    } else if (S_ISLNK(st.st_mode)) {
      copyLink(srcDir, srcName, dstDir, dstName, st, where);
    } else {
      copySpecial(dstDir, dstName, st, where);
    }
  }

  // A further name of an inode met before becomes a link to the first
  // name's copy, made once every file stands; true for such a name.
  bool linksToEarlierName(const struct stat& st, const Folder* folder, const char* name) {
    std::lock_guard lock(mutex_);
    auto [first, inserted] = firstNames_.try_emplace({st.st_dev, st.st_ino}, Named{folder, name});
    if (!inserted) links_.push_back({first->second, Named{folder, name}});
    return !inserted;
  }

  // A new folder, queued for any thread; the one held back before it, if
  // any, goes to the queue in its place.
  const Folder* addFolder(const Folder* parent, const char* name, const struct stat& st, const Folder* held) {
    const Folder* added;
    {
      std::lock_guard lock(mutex_);
      folders_.push_back(Folder{parent, name, st.st_mode, st.st_uid, st.st_gid, st.st_atim, st.st_mtim});
      added = &folders_.back();
      if (held) folderQueue_.push_back(held);
    }
    if (held) ready_.notify_one();
    return added;
  }

  void queueFile(const Folder* folder, const char* name) {
    {
      std::lock_guard lock(mutex_);
      fileQueue_.push_back(Named{folder, name});
    }
    ready_.notify_one();
  }

  // Creates everything in one folder of the copy and queues its subfolders
  // and large files, but for one subfolder, which this thread goes on with
  // at once, reaching it from the folder's own descriptors.
  void copyFolders(const Folder* folder) {
    int srcFd = openFolder(srcRoot_, folder);
    if (srcFd < 0) return failRead(errno, Where{folder, nullptr});
    int dstFd = openFolder(dstRoot_, folder);
    if (dstFd < 0) {
      failWrite(errno, Where{folder, nullptr});
      ::close(srcFd);
      return;
    }
    while (folder) {
      const Folder* next = copyFolder(folder, srcFd, dstFd);
      int nextSrc = -1, nextDst = -1;
      if (next) {
        nextSrc = openFolderBelow(srcFd, next->name.c_str());
        if (nextSrc < 0) failRead(errno, Where{next, nullptr});
        nextDst = nextSrc < 0 ? -1 : openFolderBelow(dstFd, next->name.c_str());
        if (nextSrc >= 0 && nextDst < 0) failWrite(errno, Where{next, nullptr});
      }
      ::close(srcFd);
      ::close(dstFd);
      if (nextDst < 0) {
        if (nextSrc >= 0) ::close(nextSrc);
        return;
      }
      folder = next;
      srcFd = nextSrc;
      dstFd = nextDst;
    }
  }

  // One folder; answers the subfolder held back for this thread, if any.
  // The descriptors stay the caller's.
  const Folder* copyFolder(const Folder* folder, int srcFd, int dstFd) {
    const Where here{folder, nullptr};
    int listFd = ::openat(srcFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
      if (listFd >= 0) closeKeepingErrno(listFd);
      failRead(errno, here);
      return nullptr;
    }
    if (int err = copyAttributes(srcFd, dstFd)) {
      ::closedir(dir);
      failWrite(err, here);
      return nullptr;
    }
    folder->defaultAcl = ::fgetxattr(dstFd, "system.posix_acl_default", nullptr, 0) >= 0;
    const Folder* held = nullptr;
    while (!failed_) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        if (errno) failRead(errno, here);
        break;
      }
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const Where where{folder, name};
      struct stat st {};
      if (::fstatat(srcFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failRead(errno, where);
        break;
      }
      if (S_ISDIR(st.st_mode)) {
        // The copy itself, met inside the source through another mount of
        // a folder of it: copying it would never end.
        if (st.st_dev == dstRootStat_.st_dev && st.st_ino == dstRootStat_.st_ino) {
          fail(EINVAL, dst_, kWriteUnknownError);
          break;
        }
        if (::mkdirat(dstFd, name, 0700) != 0) {
          failWrite(errno, where);
          break;
        }
        held = addFolder(folder, name, st, held);
      } else if (st.st_nlink > 1 && linksToEarlierName(st, folder, name)) {
        continue;
      } else if (S_ISREG(st.st_mode) && st.st_size >= kLargeFile && threads_ > 1) {
        queueFile(folder, name);
      } else {
        copyEntry(srcFd, name, dstFd, name, st, where);
      }
    }
    ::closedir(dir);
    return failed_ ? nullptr : held;
  }

  void copyQueuedFile(const Named& file) {
    const Where where{file.folder, file.name.c_str()};
    int srcFd = openFolder(srcRoot_, file.folder);
    if (srcFd < 0) return failRead(errno, where);
    int dstFd = openFolder(dstRoot_, file.folder);
    if (dstFd < 0) {
      failWrite(errno, where);
      ::close(srcFd);
      return;
    }
    struct stat st {};
    if (::fstatat(srcFd, where.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      failRead(errno, where);
    else
      copyEntry(srcFd, where.name, dstFd, where.name, st, where);
    ::close(srcFd);
    ::close(dstFd);
  }

  void worker() {
    while (true) {
      const Folder* folder = nullptr;
      Named file{nullptr, {}};
      {
        std::unique_lock lock(mutex_);
        auto folderFree = [&] { return !folderQueue_.empty() && foldersBusy_ < folderSlots_; };
        ready_.wait(lock, [&] { return failed_ || folderFree() || !fileQueue_.empty() || busy_ == 0; });
        if (failed_) return;
        if (folderFree()) {
          folder = folderQueue_.front();
          folderQueue_.pop_front();
          ++foldersBusy_;
        } else if (!fileQueue_.empty()) {
          file = std::move(fileQueue_.front());
          fileQueue_.pop_front();
        } else {
          return;  // nothing queued, and nobody at work to queue more
        }
        ++busy_;
      }
      if (folder)
        copyFolders(folder);
      else
        copyQueuedFile(file);
      std::lock_guard lock(mutex_);
      --busy_;
      if (folder) --foldersBusy_;
      if (folder || (busy_ == 0 && folderQueue_.empty() && fileQueue_.empty())) ready_.notify_all();
    }
  }

  // A further name of an inode: a hard link to the first name's copy, or,
  // where the destination keeps no hard links, a copy of its own.
  void makeLink(const Named& first, const Named& further, FolderCursor& firstDst, FolderCursor& furtherDst,
                FolderCursor& furtherSrc) {
    const Where where{further.folder, further.name.c_str()};
    int fromFd = firstDst.at(first.folder);
    if (fromFd < 0) return failWrite(errno, Where{first.folder, nullptr});
    int toFd = furtherDst.at(further.folder);
    if (toFd < 0) return failWrite(errno, Where{further.folder, nullptr});
    if (::linkat(fromFd, first.name.c_str(), toFd, where.name, 0) == 0) return;
    if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != EXDEV) return failWrite(errno, where);
    int srcFd = furtherSrc.at(further.folder);
    struct stat st {};
    if (srcFd < 0 || ::fstatat(srcFd, where.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failRead(errno, where);
    copyEntry(srcFd, where.name, toFd, where.name, st, where);
  }

  // Owner, mode and times of a folder of the copy, set through its parent
  // so that a folder we may not read still gets them.
  void settleFolder(const Folder& folder, FolderCursor& parents) {
    const Where where{folder.parent, folder.name.c_str()};
    int parentFd = parents.at(folder.parent);
    if (parentFd < 0) return failWrite(errno, Where{folder.parent, nullptr});
    const char* name = folder.name.c_str();
    Kept kept = keepOwner(folder.uid, folder.gid,
                          [&](uid_t u, gid_t g) { return ::fchownat(parentFd, name, u, g, AT_SYMLINK_NOFOLLOW); });
    const timespec times[2] = {folder.atime, folder.mtime};
    if (::fchmodat(parentFd, name, keptMode(folder.mode, kept), 0) != 0 ||
        ::utimensat(parentFd, name, times, AT_SYMLINK_NOFOLLOW) != 0)
      failWrite(errno, where);
  }

  void copyTree(const struct stat& rootStat) {
    if (::mkdir(dst_.c_str(), 0700) != 0) return failWrite(errno, Where{nullptr, nullptr});
    createdDestination_ = true;
    srcRoot_ = ::open(src_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (srcRoot_ < 0) return failRead(errno, Where{nullptr, nullptr});
    dstRoot_ = ::open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dstRoot_ < 0 || ::fstat(dstRoot_, &dstRootStat_) != 0) {
      failWrite(errno, Where{nullptr, nullptr});
      if (dstRoot_ >= 0) ::close(dstRoot_);
      ::close(srcRoot_);
      return;
    }
    folders_.push_back(
        Folder{nullptr, {}, rootStat.st_mode, rootStat.st_uid, rootStat.st_gid, rootStat.st_atim, rootStat.st_mtim});
    folderQueue_.push_back(&folders_.back());
    threads_ = std::min(poolSize(), threadsForDescriptors());
    // btrfs keeps a subvolume's entries in one tree: more than two threads
    // creating them only spin on its locks, costing more CPU than they save.
    folderSlots_ = onBtrfs(dstRoot_) ? std::min(threads_, 2u) : threads_;
    // Every thread takes from every queue, so this one alone finishes too.
    runOnThreads(threads_, [this] { worker(); });

    {
      FolderCursor firstDst(dstRoot_), furtherDst(dstRoot_), furtherSrc(srcRoot_);
      for (auto& [first, further] : links_) {
        if (failed_) break;
        makeLink(first, further, firstDst, furtherDst, furtherSrc);
      }
    }
    // Children were created after their parents: backwards, each folder
    // is settled once nothing more happens inside it.
    FolderCursor parents(dstRoot_);
    for (auto it = folders_.rbegin(); !failed_ && it != folders_.rend(); ++it) {
      if (!it->parent) continue;
      settleFolder(*it, parents);
    }
    if (!failed_) {
      Kept kept =
          keepOwner(rootStat.st_uid, rootStat.st_gid, [&](uid_t u, gid_t g) { return ::fchown(dstRoot_, u, g); });
      const timespec times[2] = {rootStat.st_atim, rootStat.st_mtim};
      if (::fchmod(dstRoot_, keptMode(rootStat.st_mode, kept)) != 0 || ::futimens(dstRoot_, times) != 0)
        failWrite(errno, Where{nullptr, nullptr});
    }
    ::close(srcRoot_);
    ::close(dstRoot_);
  }
};

}  // namespace

std::optional<Failure> copyTree(const std::string& source, const std::string& destination) {
  // The system calls would stop at a NUL and take other items.
  if (source.find('\0') != std::string::npos) return Failure{EINVAL, source, kReadUnknownError};
  if (destination.find('\0') != std::string::npos) return Failure{EINVAL, destination, kWriteUnknownError};
  return TreeCopy(source, destination).run();
}

}  // namespace pf::fileManager::detail
