// The stand-in file manager's copy as cp -a makes it: hard links, holes,
// owners and trees deeper than a path may be long, on real files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_manager.h"
#include "platform/standin/objects.h"
#include "tests/support/file_system.h"
#include "tests/support/test_support.h"

namespace {

namespace fm = pf::fileManager;
namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

bool copy(const std::string& from, const std::string& to) {
  pf::Ref<> error;
  bool ok = fm::copyItemAtPath(from, to, &error);
  EXPECT_TRUE(ok) << pf::describe(error.get());
  return ok;
}

TEST(TreeCopy, KeepsHardLinkGroupsInsideTheTree) {
  TempDir dir;
  writeFile(dir / "Src.app/Contents/MacOS/tool", "tool", 0755);
  ASSERT_EQ(::link((dir / "Src.app/Contents/MacOS/tool").c_str(), (dir / "Src.app/Contents/MacOS/alias").c_str()), 0);
  testing_support::makeDirs(dir / "Src.app/Contents/Other");
  ASSERT_EQ(::link((dir / "Src.app/Contents/MacOS/tool").c_str(), (dir / "Src.app/Contents/Other/tool").c_str()), 0);
  // A second group, and a file whose other name lies outside the tree.
  writeFile(dir / "Src.app/a", "a");
  ASSERT_EQ(::link((dir / "Src.app/a").c_str(), (dir / "Src.app/Contents/b").c_str()), 0);
  writeFile(dir / "Src.app/shared", "s");
  ASSERT_EQ(::link((dir / "Src.app/shared").c_str(), (dir / "outside").c_str()), 0);

  ASSERT_TRUE(copy(dir / "Src.app", dir / "Dst.app"));
  struct stat tool = statOf(dir / "Dst.app/Contents/MacOS/tool");
  EXPECT_EQ(tool.st_nlink, 3u);
  EXPECT_EQ(statOf(dir / "Dst.app/Contents/MacOS/alias").st_ino, tool.st_ino);
  EXPECT_EQ(statOf(dir / "Dst.app/Contents/Other/tool").st_ino, tool.st_ino);
  EXPECT_EQ(tool.st_mode & 07777, 0755u);
  EXPECT_EQ(readFile(dir / "Dst.app/Contents/Other/tool"), "tool");
  struct stat a = statOf(dir / "Dst.app/a");
  EXPECT_EQ(a.st_nlink, 2u);
  EXPECT_EQ(statOf(dir / "Dst.app/Contents/b").st_ino, a.st_ino);
  EXPECT_NE(a.st_ino, tool.st_ino);
  EXPECT_EQ(statOf(dir / "Dst.app/shared").st_nlink, 1u);
  // The source keeps its own links.
  EXPECT_EQ(statOf(dir / "Src.app/shared").st_nlink, 2u);
}

// Data at both ends of a large file with a hole between, and a hole at
// the end; as many blocks come out as went in.
struct HoleCase {
  const char* name;
  bool sourceOnTmpfs, destinationOnTmpfs;
};

class TreeCopyHoles : public ::testing::TestWithParam<HoleCase> {};

TEST_P(TreeCopyHoles, KeepsHoles) {
  const HoleCase& c = GetParam();
  TempDir dir;
  testing_support::makeDirs(dir / "a");
  testing_support::makeDirs(dir / "b");
  std::optional<testing_support::ScopedTmpfs> tmpfs;
  if (c.sourceOnTmpfs || c.destinationOnTmpfs) {
    tmpfs.emplace(dir / (c.sourceOnTmpfs ? "a" : "b"), "64m");
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->reason();
  }
  constexpr off_t kSize = 256 << 20;
  std::string src = dir / "a/Src.app", dst = dir / "b/Dst.app";
  testing_support::makeDirs(src);
  int fd = ::open((src + "/sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  std::string head(8192, 'h'), middle(4096, 'm');
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), 100 << 20), static_cast<ssize_t>(middle.size()));
  ASSERT_EQ(::ftruncate(fd, kSize), 0);
  ::close(fd);
  struct stat in = statOf(src + "/sparse");
  ASSERT_LT(in.st_blocks * 512, 1 << 20) << "this file system fills holes";

  ASSERT_TRUE(copy(src, dst));
  struct stat out = statOf(dst + "/sparse");
  EXPECT_EQ(out.st_size, kSize);
  EXPECT_LE(out.st_blocks * 512, 1 << 20);
  fd = ::open((dst + "/sparse").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string back(8192, 0);
  EXPECT_EQ(::pread(fd, back.data(), 8192, 0), 8192);
  EXPECT_EQ(back, head);
  EXPECT_EQ(::pread(fd, back.data(), 8192, (100 << 20) - 4096), 8192);
  EXPECT_EQ(back, std::string(4096, '\0') + middle);
  EXPECT_EQ(::pread(fd, back.data(), 8192, kSize - 8192), 8192);
  EXPECT_EQ(back, std::string(8192, '\0'));
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(, TreeCopyHoles,
                         ::testing::Values(HoleCase{"OnOneVolume", false, false},
                                           HoleCase{"FromAnotherFileSystem", true, false},
                                           HoleCase{"ToAnotherFileSystem", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// As root the copy keeps every owner and group, and with them the set-id
// bits, as cp -p does.
TEST(TreeCopy, KeepsOwnersAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir dir;
  writeFile(dir / "Src.app/Contents/MacOS/tool", "t", 0755);
  writeFile(dir / "Src.app/Contents/plain", "p", 0640);
  testing_support::makeDirs(dir / "Src.app/Contents/Shared");
  fs::create_symlink("plain", dir / "Src.app/Contents/link");
  ASSERT_EQ(::mkfifo((dir / "Src.app/Contents/fifo").c_str(), 0620), 0);
  struct Case {
    const char* rel;
    uid_t uid;
    gid_t gid;
    mode_t mode;  // 0 for a link
  } cases[] = {
      {"", 4242, 4343, 0755},
      {"/Contents/MacOS/tool", 4242, 4343, 06755},
      {"/Contents/plain", 4244, 0, 0640},
      {"/Contents/Shared", 0, 4343, 02775},
      {"/Contents/link", 4245, 4346, 0},
      {"/Contents/fifo", 4247, 4348, 0620},
  };
  for (auto& c : cases) {
    std::string path = dir / "Src.app" + c.rel;
    ASSERT_EQ(::lchown(path.c_str(), c.uid, c.gid), 0) << path;
    if (c.mode) {
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << path;
    }
  }
  ASSERT_TRUE(copy(dir / "Src.app", dir / "Dst.app"));
  for (auto& c : cases) {
    SCOPED_TRACE(c.rel);
    struct stat st = statOf(dir / "Dst.app" + c.rel);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    if (c.mode) {
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
  }
}

// Creates `depth` nested folders named `name` below root, with a file at
// the bottom, one descriptor at a time whatever the depth.
void makeDeepTree(const std::string& root, const std::string& name, int depth, const std::string& bottom) {
  testing_support::makeDirs(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << i;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, bottom.data(), bottom.size()), static_cast<ssize_t>(bottom.size()));
  ::close(file);
  ::close(fd);
}

// How many folders named `name` lie one inside the next below root, and
// what the file at the bottom holds.
std::pair<int, std::string> readDeepTree(const std::string& root, const std::string& name) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  int depth = 0;
  while (fd >= 0) {
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) break;
    ::close(fd);
    fd = next;
    ++depth;
  }
  std::string bottom;
  int file = fd < 0 ? -1 : ::openat(fd, "bottom", O_RDONLY);
  char buf[4096];
  for (ssize_t n; file >= 0 && (n = ::read(file, buf, sizeof buf)) > 0;) bottom.append(buf, static_cast<size_t>(n));
  if (file >= 0) ::close(file);
  if (fd >= 0) ::close(fd);
  return {depth, bottom};
}

// Removes what lies below a folder, one descriptor per level.
void removeBelow(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  for (auto& n : names) {
    if (::unlinkat(::dirfd(dir), n.c_str(), 0) == 0) continue;
    int child = ::openat(::dirfd(dir), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (child >= 0) removeBelow(child);
    ::unlinkat(::dirfd(dir), n.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

// Holds the soft limit of open files at `limit` while it lives.
class FileLimit {
 public:
  explicit FileLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(limit, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the listing's own
}

// A wide bundle copied by a process with few descriptors to spare: seven,
// what one thread of the copy holds at most with the two roots. The copy
// takes no more threads than the descriptors allow, where each thread it
// started took its share and the copy failed with EMFILE.
TEST(TreeCopy, CopiesWithFewDescriptorsToSpare) {
  TempDir dir;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      writeFile(dir / ("Src.app/Contents/F" + std::to_string(i) + "/f" + std::to_string(j)), "x");
  int status = testing_support::exitStatusInChild([&] {
    rlimit few{};
    ::getrlimit(RLIMIT_NOFILE, &few);
    few.rlim_cur = openDescriptors() + 7;
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
    pf::Ref<> error;
    if (fm::copyItemAtPath(dir / "Src.app", dir / "Dst.app", &error)) return 0;
    std::fprintf(stderr, "%s\n", pf::describe(error.get()).c_str());
    return 1;
  });
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(readFile(dir / ("Dst.app/Contents/F" + std::to_string(i) + "/f" + std::to_string(j))), "x");
}

// A thousand levels whose path is longer than the kernel takes in one
// call, copied with 1,024 descriptors at hand.
class DeepTreeCopy : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* rel : {"Src.app", "Dst.app", "small/Dst.app"}) {
      int fd = ::open((dir / rel).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (fd >= 0) removeBelow(fd);
    }
  }
  static constexpr int kDepth = 1000;
  const std::string kName = "level";  // 1,000 of them make 6,000 bytes of path
  TempDir dir;
};

TEST_F(DeepTreeCopy, CopiesWithFewDescriptors) {
  makeDeepTree(dir / "Src.app", kName, kDepth, "the bottom");
  {
    FileLimit limit(1024);
    ASSERT_TRUE(copy(dir / "Src.app", dir / "Dst.app"));
  }
  EXPECT_EQ(readDeepTree(dir / "Dst.app", kName), std::make_pair(kDepth, std::string("the bottom")));
}

TEST_F(DeepTreeCopy, FailureLeavesNothingBehind) {
  // A file at the bottom too large for the destination.
  makeDeepTree(dir / "Src.app", kName, kDepth, std::string(3 << 20, 'x'));
  testing_support::makeDirs(dir / "small");
  testing_support::ScopedTmpfs small(dir / "small", "2m");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  pf::Ref<> error;
  {
    FileLimit limit(1024);
    EXPECT_FALSE(fm::copyItemAtPath(dir / "Src.app", dir / "small/Dst.app", &error));
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 640) << pf::describe(error.get());
  EXPECT_FALSE(exists(dir / "small/Dst.app"));
}

// A default access list gives what is created in its folder modes of its
// own, the umask aside: in the folder the copy goes to, or in one of the
// source, copied with it. The copy still gets the source's modes.
TEST(TreeCopy, KeepsModesUnderADefaultAccessList) {
  // user::rwx group::r-x other::---, as the kernel stores it.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const struct {
    uint32_t version = 2;
    Entry entries[3] = {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x20, 0, ~0u}};
  } acl;
  for (const char* listed : {"Applications", "Src.app/Contents"}) {
    SCOPED_TRACE(listed);
    TempDir dir;
    writeFile(dir / "Src.app/Contents/MacOS/tool", "t", 0755);
    writeFile(dir / "Src.app/Contents/Info.plist", "p", 0644);
    writeFile(dir / "Src.app/Contents/Resources/big", std::string(2 << 20, 'b'), 0644);
    writeFile(dir / "Src.app/Contents/Resources/ro", "r", 0444);
    testing_support::makeDirs(dir / "Applications");
    if (::setxattr((dir / listed).c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
      GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
    ASSERT_TRUE(copy(dir / "Src.app", dir / "Applications/Dst.app"));
    for (const char* rel : {"", "/Contents", "/Contents/MacOS/tool", "/Contents/Info.plist", "/Contents/Resources/big",
                            "/Contents/Resources/ro"}) {
      SCOPED_TRACE(rel);
      EXPECT_EQ(statOf(dir / "Applications/Dst.app" + rel).st_mode & 07777,
                statOf(dir / "Src.app" + rel).st_mode & 07777);
    }
  }
}

}  // namespace
