// A tree against its copy, as the file operations bench checks every copy:
// types, modes, owners, modification times, extended attributes, bytes,
// link targets, hard-link groups and allocated blocks. Access times are
// left out: reading the source moves them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline std::map<std::string, std::string> attributesOf(const std::string& path) {
  std::map<std::string, std::string> out;
  static std::vector<char> names(65536), value(65536);
  ssize_t len = ::llistxattr(path.c_str(), names.data(), names.size());
  for (ssize_t i = 0; i < len; i += static_cast<ssize_t>(std::strlen(names.data() + i)) + 1) {
    const char* name = names.data() + i;
    ssize_t n = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    out[name] = n < 0 ? std::string("<unreadable>") : std::string(value.data(), static_cast<size_t>(n));
  }
  return out;
}

inline bool sameBytes(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  static std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    ssize_t na = ::read(fa, ba.data(), ba.size()), nb = ::read(fb, bb.data(), bb.size());
    if (na != nb || na < 0) same = false;
    if (na <= 0) break;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) same = false;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

inline std::vector<std::string> listing(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The first difference between a tree and its copy; empty when there is none.
class TreeComparison {
 public:
  std::string compare(const std::string& a, const std::string& b) {
    visit(a, b, "");
    return problem_;
  }

 private:
  std::string problem_;
  std::map<ino_t, ino_t> forward_, backward_;  // hard-link groups

  bool differ(const std::string& rel, const std::string& what) {
    if (problem_.empty()) problem_ = (rel.empty() ? std::string(".") : rel) + ": " + what;
    return true;
  }

  bool visit(const std::string& a, const std::string& b, const std::string& rel) {
    struct stat sa {
    }, sb{};
    if (::lstat(a.c_str(), &sa) != 0) return differ(rel, "source unreadable");
    if (::lstat(b.c_str(), &sb) != 0) return differ(rel, "missing from the copy");
    // A name for the source's own file is no copy: a write to one is a
    // write to the other, and all else about them is alike.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return differ(rel, "the source's own file, not a copy");
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return differ(rel, "type");
    if ((sa.st_mode & 07777) != (sb.st_mode & 07777)) return differ(rel, "mode");
    if (sa.st_uid != sb.st_uid || sa.st_gid != sb.st_gid) return differ(rel, "owner");
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)
      return differ(rel, "modification time");
    if (attributesOf(a) != attributesOf(b)) return differ(rel, "extended attributes");
    if (!S_ISDIR(sa.st_mode) && (sa.st_nlink > 1 || sb.st_nlink > 1)) {
      auto f = forward_.emplace(sa.st_ino, sb.st_ino).first;
      auto g = backward_.emplace(sb.st_ino, sa.st_ino).first;
      if (f->second != sb.st_ino || g->second != sa.st_ino) return differ(rel, "hard-link group");
      // The groups the workloads make lie inside the tree, so a name more
      // or less is one outside the copy, or one lost.
      if (sa.st_nlink != sb.st_nlink)
        return differ(rel,
                      "hard-link group: " + std::to_string(sb.st_nlink) + " names for " + std::to_string(sa.st_nlink));
    }
    if (S_ISREG(sa.st_mode)) {
      if (sa.st_size != sb.st_size) return differ(rel, "size");
      // Block rounding of another file system aside, no more blocks.
      if (sb.st_blocks > sa.st_blocks + std::max<blkcnt_t>(sa.st_blocks / 50, 2048))
        return differ(rel, "allocated blocks " + std::to_string(sb.st_blocks * 512) + " for " +
                               std::to_string(sa.st_blocks * 512));
      if (!sameBytes(a, b)) return differ(rel, "bytes");
    } else if (S_ISLNK(sa.st_mode)) {
      if (std::filesystem::read_symlink(a) != std::filesystem::read_symlink(b)) return differ(rel, "link target");
    } else if (S_ISDIR(sa.st_mode)) {
      auto names = listing(a);
      if (names != listing(b)) return differ(rel, "folder contents");
      for (auto& n : names)
        if (visit(a + "/" + n, b + "/" + n, rel.empty() ? n : rel + "/" + n)) return true;
    } else if (sa.st_rdev != sb.st_rdev) {
      return differ(rel, "device");
    }
    return false;
  }
};

}  // namespace bench
