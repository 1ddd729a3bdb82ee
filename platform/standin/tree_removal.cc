// The file manager's removal of a tree.
//
// Every folder is reached through its parent's descriptor by its one name,
// opened with O_NOFOLLOW, and every entry is unlinked from the descriptor of
// the folder that lists it: a folder swapped for a symbolic link while the
// removal runs is unlinked as the link it now is, never followed, and no
// path of more than one component is ever resolved inside the tree.
//
// Folders are shared out among threads, oldest first to spread the work
// over the tree, until a budget of open folders is reached; then newest
// first, which finishes the subtrees begun and gives their descriptors back.
// So the descriptors held are the budget and those of the folders on the
// way down to each one in hand: bounded by the depth, not the breadth. Below
// 64 levels (fewer under a low open-file limit) a subtree goes on one thread
// with two descriptors. Each folder is emptied of everything but subfolders
// where it is found; the last of its subfolders to go takes it along.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/file_operations.h"

namespace pf::fileManager::detail {
namespace {

// Folder levels below the root that keep a descriptor open; a subtree
// deeper down goes on one thread with two at most. Fewer under a low limit:
// a sixteenth of the descriptors the process may have.
constexpr size_t kHeldLevels = 64;

// Rounds of listing one folder again when its removal finds it not empty
// (an entry the listing skipped, or one added meanwhile).
constexpr int kMaxRounds = 8;

// Folders open at once before the walk turns to finishing what it began:
// an eighth of the descriptors the process may have, within these bounds.
constexpr size_t kMinOpenBudget = 16;
constexpr size_t kMaxOpenBudget = 256;

size_t openBudget() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxOpenBudget;
  return std::clamp(static_cast<size_t>(limit.rlim_cur / 8), kMinOpenBudget, kMaxOpenBudget);
}

size_t heldLevels() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kHeldLevels;
  return std::clamp(static_cast<size_t>(limit.rlim_cur / 16), size_t{1}, kHeldLevels);
}

bool isDotOrDotDot(const char* n) {
  return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

class TreeRemoval {
 public:
  std::optional<Failure> remove(std::string path) {
    // The system calls would stop at a NUL and take another item.
    if (path.find('\0') != std::string::npos) return Failure{EINVAL, path, kWriteUnknownError};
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
    // The way to the item is the caller's, links and all; from there on
    // nothing is followed. Its folder is only searched and written, never
    // listed, so need not be readable.
    int parentFd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return Failure{errno, parent, writeCode(errno)};
    root_ = path;
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) fail(errno, path);
    } else {
      removeTree(parentFd, name);
      // Out of descriptors for the folders held on the way down (a low
      // limit, a deep tree): what is left goes on one thread with two.
      if (failure_ && (failure_->err == EMFILE || failure_->err == ENFILE)) {
        failure_.reset();
        failed_ = false;
        removeDeep(parentFd, name, path);
      }
    }
    ::close(parentFd);
    return failure_;
  }

 private:
  struct Folder {
    Folder* parent = nullptr;  // null for the root
    std::string name;          // in the parent
    DIR* dir = nullptr;        // open from when it is taken up until it is gone
    size_t depth = 0;          // levels below the root
    size_t pending = 0;        // subfolders not yet gone, and 1 while it is listed
    int rounds = 0;
  };

  std::string root_;
  int rootParentFd_ = -1;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Folder> folders_;   // every folder met; addresses stay put
  std::deque<Folder*> waiting_;  // folders to list, the newest at the back
  size_t open_ = 0;              // folders holding a descriptor
  size_t openBudget_ = openBudget();
  size_t heldLevels_ = heldLevels();
  bool done_ = false;  // the root is gone
  std::atomic<bool> failed_{false};
  std::optional<Failure> failure_;

  void fail(int err, const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = Failure{err, path, writeCode(err)};
    failed_ = true;
    ready_.notify_all();
  }

  // For messages only: the way down is never resolved as a path.
  std::string pathOf(const Folder* f, const char* name = nullptr) const {
    std::vector<const std::string*> names;
    for (; f && f->parent; f = f->parent) names.push_back(&f->name);
    std::string p = root_;
    for (auto it = names.rbegin(); it != names.rend(); ++it) p += "/" + **it;
    return name ? p + "/" + name : p;
  }

  int parentFd(const Folder* f) const { return f->parent ? ::dirfd(f->parent->dir) : rootParentFd_; }

  // Opens the folder from its parent's descriptor. A folder that has become
  // something else meanwhile (a symbolic link, a file) is unlinked as what
  // it is; one already gone needs nothing. Answers whether it is open.
  bool open(Folder* f) {
    int pfd = parentFd(f);
    int fd = ::openat(pfd, f->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      f->dir = ::fdopendir(fd);
      if (f->dir) {
        std::lock_guard lock(mutex_);
        ++open_;
        return true;
      }
      closeKeepingErrno(fd);
      fail(errno, pathOf(f));
      return false;
    }
    bool notAFolder = errno == ELOOP || errno == ENOTDIR;
    if (errno != ENOENT && !(notAFolder && (::unlinkat(pfd, f->name.c_str(), 0) == 0 || errno == ENOENT))) {
      fail(errno, pathOf(f));
      return false;
    }
    if (Folder* parent = gone(f)) removeEmptied(parent);
    return false;
  }

  // Unlinks what is not a folder, in inode order once the whole listing is
  // read (so no entry is skipped), and hands the subfolders out.
  void list(Folder* f) {
    if (!f->dir && !open(f)) return;
    DIR* dir = f->dir;
    ::rewinddir(dir);
    std::vector<std::string> subfolders;
    std::vector<std::pair<ino_t, std::string>> files;
    while (!failed_) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        if (errno) fail(errno, pathOf(f));
        break;
      }
      const char* n = e->d_name;
      if (isDotOrDotDot(n)) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          fail(errno, pathOf(f, n));
          break;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR)
        subfolders.emplace_back(n);
      else
        files.push_back({e->d_ino, n});
    }
    std::sort(files.begin(), files.end());
    for (auto& [ino, n] : files) {
      if (failed_) break;
      if (::unlinkat(::dirfd(dir), n.c_str(), 0) == 0 || errno == ENOENT) continue;
      // A folder put in its place meanwhile goes as a folder.
      if (errno == EISDIR) {
        subfolders.push_back(std::move(n));
        continue;
      }
      fail(errno, pathOf(f, n.c_str()));
      break;
    }
    // Deep down, subfolders go one by one on this thread.
    if (f->depth + 1 >= heldLevels_) {
      for (auto& s : subfolders)
        if (failed_ || !removeDeep(::dirfd(dir), s, pathOf(f, s.c_str()))) break;
      subfolders.clear();
    }
    std::unique_lock lock(mutex_);
    if (failed_) return;
    for (auto& s : subfolders) {
      Folder& child = folders_.emplace_back();
      child.parent = f;
      child.name = std::move(s);
      child.pending = 1;
      child.depth = f->depth + 1;
      waiting_.push_back(&child);
      ++f->pending;
    }
    if (!subfolders.empty()) ready_.notify_all();
    bool empty = --f->pending == 0;
    lock.unlock();
    if (empty) removeEmptied(f);
  }

  // The folder holds no subfolder any more: it goes, and with it every
  // parent whose last subfolder it was.
  void removeEmptied(Folder* f) {
    while (f && !failed_) {
      if (::unlinkat(parentFd(f), f->name.c_str(), AT_REMOVEDIR) != 0) {
        if (errno == ENOTEMPTY && f->rounds < kMaxRounds) {
          std::lock_guard lock(mutex_);
          ++f->rounds;
          f->pending = 1;
          waiting_.push_back(f);
          ready_.notify_all();
          return;
        }
        if (errno != ENOENT) return fail(errno, pathOf(f));
      }
      ::closedir(f->dir);
      f->dir = nullptr;
      f = gone(f, true);
    }
  }

  // Counts the folder off its parent; answers the parent when that was its
  // last subfolder.
  Folder* gone(Folder* f, bool wasOpen = false) {
    std::lock_guard lock(mutex_);
    if (wasOpen) --open_;
    if (!f->parent) {
      done_ = true;
      ready_.notify_all();
      return nullptr;
    }
    return --f->parent->pending == 0 ? f->parent : nullptr;
  }

  // One subtree on this thread with two descriptors at most: down by name,
  // back up by "..", each step up checked against the folder recorded on
  // the way down, so a folder moved meanwhile stops the removal instead of
  // leading it elsewhere. Answers whether the subtree is gone.
  bool removeDeep(int topParentFd, const std::string& topName, const std::string& topPath) {
    struct Level {
      std::string name;
      dev_t dev = 0;
      ino_t ino = 0;
      std::vector<std::string> subfolders;  // still to go, as last listed
      int rounds = 0;
    };
    std::vector<Level> way;
    std::string path = topPath;  // for messages only
    int fd = -1;
    // Opens `name` below `parent` and records it; a non-folder there is
    // unlinked. Answers 1 when opened, 0 when nothing is left, -1 on failure.
    auto down = [&](int parent, const std::string& name) {
      int child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      if (child >= 0 && ::fstat(child, &st) == 0) {
        fd = child;
        way.push_back({name, st.st_dev, st.st_ino, {}, 0});
        return 1;
      }
      if (child >= 0) closeKeepingErrno(child);
      bool notAFolder = errno == ELOOP || errno == ENOTDIR;
      if (errno == ENOENT || (notAFolder && (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT))) return 0;
      fail(errno, path + "/" + name);
      return -1;
    };
    // Lists the current folder: unlinks what is not a folder, keeps the
    // names of the subfolders.
    auto listHere = [&]() {
      int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
      if (!dir) {
        if (listFd >= 0) closeKeepingErrno(listFd);
        fail(errno, path);
        return false;
      }
      std::vector<std::pair<ino_t, std::string>> files;
      auto& subfolders = way.back().subfolders;
      subfolders.clear();
      while (dirent* e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name)) continue;
        unsigned char type = e->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        if (type == DT_DIR)
          subfolders.emplace_back(e->d_name);
        else
          files.push_back({e->d_ino, e->d_name});
      }
      ::closedir(dir);
      std::sort(files.begin(), files.end());
      for (auto& [ino, n] : files) {
        if (::unlinkat(fd, n.c_str(), 0) == 0 || errno == ENOENT) continue;
        if (errno == EISDIR) {
          subfolders.push_back(n);
          continue;
        }
        fail(errno, path + "/" + n);
        return false;
      }
      return true;
    };

    int opened = down(topParentFd, topName);
    if (opened <= 0) return opened == 0;
    bool ok = listHere();
    while (ok && !failed_) {
      Level& here = way.back();
      if (!here.subfolders.empty()) {
        std::string next = std::move(here.subfolders.back());
        here.subfolders.pop_back();
        int parent = fd;
        int r = down(parent, next);
        if (r < 0) break;
        if (r == 0) continue;
        ::close(parent);
        path += "/" + next;
        ok = listHere();
        continue;
      }
      // Empty now: up one level, checked, and the folder goes from there.
      bool top = way.size() == 1;
      int up = top ? topParentFd : ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      if (!top && (up < 0 || ::fstat(up, &st) != 0 || st.st_dev != way[way.size() - 2].dev ||
                   st.st_ino != way[way.size() - 2].ino)) {
        int err = up < 0 ? errno : EXDEV;  // moved away while it was being removed
        if (up >= 0) ::close(up);
        fail(err, path);
        break;
      }
      if (::unlinkat(up, here.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        if (errno == ENOTEMPTY && here.rounds < kMaxRounds) {
          ++here.rounds;
          if (!top) ::close(up);
          ok = listHere();
          continue;
        }
        fail(errno, path);
        if (!top) ::close(up);
        break;
      }
      ::close(fd);
      fd = -1;
      way.pop_back();
      if (top) return true;
      fd = up;
      path.erase(path.find_last_of('/'));
    }
    if (fd >= 0) ::close(fd);
    return false;
  }

  void worker() {
    while (true) {
      Folder* f = nullptr;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return failed_ || done_ || !waiting_.empty(); });
        if (failed_ || done_) return;
        // Oldest first spreads the work over the tree; past the budget,
        // newest first finishes subtrees and gives their descriptors back.
        if (open_ < openBudget_) {
          f = waiting_.front();
          waiting_.pop_front();
        } else {
          f = waiting_.back();
          waiting_.pop_back();
        }
      }
      list(f);
    }
  }

  void removeTree(int parentFd, const std::string& name) {
    rootParentFd_ = parentFd;
    Folder& root = folders_.emplace_back();
    root.name = name;
    root.pending = 1;
    if (!open(&root)) return;
    waiting_.push_back(&root);
    // btrfs takes unlinks in one subvolume one at a time: more threads only
    // wait on each other there.
    runOnThreads(onBtrfs(::dirfd(root.dir)) ? 1 : poolSize(), [this] { worker(); });
    for (auto& f : folders_)
      if (f.dir) ::closedir(f.dir);
  }
};

}  // namespace

std::optional<Failure> removeTree(const std::string& path) {
  return TreeRemoval().remove(path);
}

}  // namespace pf::fileManager::detail
