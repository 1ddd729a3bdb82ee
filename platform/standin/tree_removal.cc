// The file manager's removal of a tree.
//
// Removal shares the folders of a tree out among threads: each folder is
// emptied of everything but subfolders where it is found, then the
// subfolders go, children before their parents.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/standin/file_operations.h"

namespace pf::fileManager::detail {
namespace {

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

}  // namespace

std::optional<Failure> removeTree(const std::string& path) {
  return TreeRemoval().remove(path);
}

}  // namespace pf::fileManager::detail
