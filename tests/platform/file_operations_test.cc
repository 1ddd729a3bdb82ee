// The stand-in file manager's copy, remove and trash, on real files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/file_manager.h"
#include "platform/standin/install_scripting.h"
#include "platform/standin/objects.h"
#include "platform/standin/percent_encoding.h"
#include "platform/standin/trash.h"
#include "tests/support/file_system.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

namespace fm = pf::fileManager;
namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr timespec kAtime = {1000000000, 123456789};
constexpr timespec kMtime = {1100000000, 987654321};

void setTimes(const std::string& path) {
  const timespec times[2] = {kAtime, kMtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string bigContents(size_t size) {
  std::string s(size, '\0');
  unsigned x = 12345;
  for (auto& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return s;
}

// A bundle with every kind of entry a copy must keep, all dated kMtime.
void makeRichTree(const std::string& root) {
  writeFile(root + "/Contents/Info.plist", "<plist/>", 0644);
  writeFile(root + "/Contents/MacOS/tool", "#!/bin/sh\necho hi\n", 0755);
  writeFile(root + "/Contents/Resources/readonly.txt", "ro", 0444);
  writeFile(root + "/Contents/Resources/private", "secret", 0600);
  writeFile(root + "/Contents/Resources/empty", "", 0640);
  writeFile(root + "/Contents/Resources/big.bin", bigContents(3 << 20), 0644);
  writeFile(root + "/Contents/Frameworks/Lib.framework/Versions/A/Lib", "lib", 0755);
  fs::create_directory_symlink("A", root + "/Contents/Frameworks/Lib.framework/Versions/Current");
  fs::create_symlink("Versions/Current/Lib", root + "/Contents/Frameworks/Lib.framework/Lib");
  fs::create_symlink("/nonexistent/target", root + "/Contents/dangling");
  fs::create_symlink("/etc/hostname", root + "/Contents/absolute");
  writeFile(root + "/Contents/Locked/inside", "in", 0644);
  ASSERT_EQ(::mkfifo((root + "/Contents/fifo").c_str(), 0620), 0);
  ASSERT_EQ(::setxattr((root + "/Contents/MacOS/tool").c_str(), "user.com.apple.quarantine", "0081;1", 6, 0), 0);
  ASSERT_EQ(::setxattr((root + "/Contents").c_str(), "user.note", "folder", 6, 0), 0);
  ::chmod((root + "/Contents/Frameworks").c_str(), 0700);
  // Children first, so a folder's date survives what is done inside it.
  std::vector<std::string> all;
  for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path().string());
  for (auto it = all.rbegin(); it != all.rend(); ++it) setTimes(*it);
  ::chmod((root + "/Contents/Locked").c_str(), 0555);
  setTimes(root + "/Contents/Locked");
  setTimes(root);
}

std::string xattrOf(const std::string& path, const char* name) {
  char buf[256];
  ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
}

// Compares type, mode, size, dates, link targets, bytes and user attributes.
void expectSameTree(const std::string& a, const std::string& b) {
  std::vector<std::string> rels{""};
  for (auto& e : fs::recursive_directory_iterator(a)) rels.push_back(e.path().lexically_relative(a).string());
  for (auto& rel : rels) {
    SCOPED_TRACE(rel);
    std::string pa = rel.empty() ? a : a + "/" + rel, pb = rel.empty() ? b : b + "/" + rel;
    struct stat sa {
    }, sb{};
    ASSERT_EQ(::lstat(pa.c_str(), &sa), 0);
    ASSERT_EQ(::lstat(pb.c_str(), &sb), 0);
    EXPECT_EQ(sa.st_mode, sb.st_mode);
    EXPECT_EQ(sb.st_mtim.tv_sec, kMtime.tv_sec);
    EXPECT_EQ(sb.st_mtim.tv_nsec, kMtime.tv_nsec);
    EXPECT_EQ(sb.st_atim.tv_sec, kAtime.tv_sec);
    if (S_ISLNK(sa.st_mode)) {
      EXPECT_EQ(fs::read_symlink(pa), fs::read_symlink(pb));
    } else if (S_ISREG(sa.st_mode)) {
      EXPECT_EQ(sa.st_size, sb.st_size);
      EXPECT_TRUE(readFile(pa) == readFile(pb));
    }
    if (!S_ISLNK(sa.st_mode)) {
      EXPECT_EQ(xattrOf(pa, "user.com.apple.quarantine"), xattrOf(pb, "user.com.apple.quarantine"));
      EXPECT_EQ(xattrOf(pa, "user.note"), xattrOf(pb, "user.note"));
    }
  }
  // Listed last: reading a folder moves its access date.
  size_t countB = 1;
  for ([[maybe_unused]] auto& e : fs::recursive_directory_iterator(b)) ++countB;
  EXPECT_EQ(rels.size(), countB);
}

// Copies as `uid` from a child process. Answers its exit status: 0 when the
// copy went well, 1 when it failed, 2 when the child could not become that
// user; -1 when there was no child or it did not exit.
int copyAs(uid_t uid, const std::string& from, const std::string& to) {
  return testing_support::exitStatusInChild([&] {
    return !testing_support::becomeUser(uid) ? 2 : fm::copyItemAtPath(from, to, nullptr) ? 0 : 1;
  });
}

class FileManagerOperations : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1); }
  void TearDown() override {
    testing_support::clearImmutableTree(dir.path());
    ::unsetenv("XDG_DATA_HOME");
    standin::setFileManagerTrashRefuses(std::nullopt);
  }
  TempDir dir;
};

TEST_F(FileManagerOperations, CopyKeepsEveryKindOfEntry) {
  makeRichTree(dir / "Src.app");
  pf::Ref<> error;
  ASSERT_TRUE(fm::copyItemAtPath(dir / "Src.app", dir / "Dst.app", &error)) << pf::describe(error.get());
  EXPECT_FALSE(error);
  expectSameTree(dir / "Src.app", dir / "Dst.app");
}

TEST_F(FileManagerOperations, CopyFromAnotherFileSystemKeepsEverything) {
  testing_support::makeDirs(dir / "other");
  testing_support::ScopedTmpfs other(dir / "other", "16m");
  if (!other.mounted()) GTEST_SKIP() << other.reason();
  makeRichTree(dir / "other/Src.app");
  pf::Ref<> error;
  ASSERT_TRUE(fm::copyItemAtPath(dir / "other/Src.app", dir / "Dst.app", &error)) << pf::describe(error.get());
  expectSameTree(dir / "other/Src.app", dir / "Dst.app");
}

TEST_F(FileManagerOperations, CopyOfASingleFileOrLink) {
  writeFile(dir / "file", "bytes", 0751);
  setTimes(dir / "file");
  fs::create_symlink("file", dir / "link");
  setTimes(dir / "link");
  ASSERT_TRUE(fm::copyItemAtPath(dir / "file", dir / "file copy", nullptr));
  ASSERT_TRUE(fm::copyItemAtPath(dir / "link", dir / "link copy", nullptr));
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "file copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_nsec, kMtime.tv_nsec);
  EXPECT_EQ(readFile(dir / "file copy"), "bytes");
  ASSERT_EQ(::lstat((dir / "link copy").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_mtim.tv_sec, kMtime.tv_sec);
  EXPECT_EQ(fs::read_symlink(dir / "link copy"), "file");
}

// A single file whose copy cannot be finished (past the file-size limit
// here, as on a full disk) fails and leaves no part of it behind.
TEST_F(FileManagerOperations, CopyOfASingleFileThatCannotFinishLeavesNothing) {
  writeFile(dir / "big", bigContents(1 << 20));
  int status = testing_support::exitStatusInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{64 << 10, 64 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    pf::Ref<> error;
    if (fm::copyItemAtPath(dir / "big", dir / "big copy", &error)) return 1;
    return pf::as<pf::Error>(error) ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "1: the copy reported success, 3: without an error";
  EXPECT_FALSE(exists(dir / "big copy"));
}

// The top folder of the copy gets the source's own mode and dates, as every
// folder inside it does: a private folder stays private.
TEST_F(FileManagerOperations, CopyKeepsTheTopFoldersModeAndDates) {
  for (mode_t mode : {0700, 0751, 0555}) {
    SCOPED_TRACE(mode);
    std::string src = dir / ("Src" + std::to_string(mode) + ".app");
    std::string dst = dir / ("Dst" + std::to_string(mode) + ".app");
    writeFile(src + "/Contents/Info.plist", "x");
    ASSERT_EQ(::chmod(src.c_str(), mode), 0);
    setTimes(src);
    ASSERT_TRUE(fm::copyItemAtPath(src, dst, nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_mtim.tv_sec, kMtime.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kMtime.tv_nsec);
    EXPECT_EQ(readFile(dst + "/Contents/Info.plist"), "x");
  }
}

TEST_F(FileManagerOperations, CopyRefusesAnExistingDestination) {
  writeFile(dir / "Src.app/Contents/Info.plist", "new");
  writeFile(dir / "file", "old");
  writeFile(dir / "folder/Contents/Info.plist", "old");
  fs::create_symlink("/nonexistent", dir / "dangling");
  for (std::string existing : {"file", "folder", "dangling"}) {
    SCOPED_TRACE(existing);
    pf::Ref<> error;
    EXPECT_FALSE(fm::copyItemAtPath(dir / "Src.app", dir / existing, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(pf::as<pf::Error>(error)->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(pf::as<pf::Error>(error)->code(), 516);
  }
  EXPECT_EQ(readFile(dir / "file"), "old");
  EXPECT_EQ(readFile(dir / "folder/Contents/Info.plist"), "old");
  EXPECT_FALSE(exists(dir / "folder/Src.app"));
  EXPECT_EQ(fs::read_symlink(dir / "dangling"), "/nonexistent");
}

TEST_F(FileManagerOperations, CopyFailuresCarryTheirCodeAndLeaveNothingBehind) {
  writeFile(dir / "Src.app/Contents/Info.plist", "x");
  testing_support::makeDirs(dir / "locked");
  fs::create_directory_symlink(dir / "Src.app", dir / "toSrc");
  bool immutable = testing_support::setImmutable(dir / "locked", true);
  struct Case {
    const char* name;
    std::string source, destination;
    long code;
  } cases[] = {
      {"missing source", dir / "Missing.app", dir / "Dst.app", 260},
      {"missing destination folder", dir / "Src.app", dir / "no/such/Dst.app", 4},
      {"destination folder immutable", dir / "Src.app", dir / "locked/Dst.app", 513},
      {"into itself", dir / "Src.app", dir / "Src.app/Contents/Dst.app", 512},
      {"into itself through a link", dir / "Src.app", dir / "toSrc/Dst.app", 512},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.code == 513 && !immutable) continue;
    pf::Ref<> error;
    EXPECT_FALSE(fm::copyItemAtPath(c.source, c.destination, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(pf::as<pf::Error>(error)->code(), c.code) << pf::describe(error.get());
    EXPECT_FALSE(exists(c.destination));
  }
}

// A folder reached again through another mount of it is the same folder:
// a copy into it would copy itself without end, until the volume is full.
// (The source lies on a volume of few inodes so that it ends even so.)
TEST_F(FileManagerOperations, CopyIntoItselfThroughAnotherMountIsRefused) {
  testing_support::makeDirs(dir / "volume");
  testing_support::ScopedTmpfs volume(dir / "volume", "1m", "nr_inodes=64");
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  writeFile(dir / "volume/Src.app/Contents/Info.plist", "x");
  // The source itself, and a folder inside it, mounted elsewhere.
  testing_support::makeDirs(dir / "bound");
  testing_support::ScopedBindMount bound(dir / "volume/Src.app", dir / "bound");
  if (!bound.mounted()) GTEST_SKIP() << bound.reason();
  testing_support::makeDirs(dir / "boundContents");
  testing_support::ScopedBindMount boundContents(dir / "volume/Src.app/Contents", dir / "boundContents");
  if (!boundContents.mounted()) GTEST_SKIP() << boundContents.reason();
  for (const char* rel : {"bound/Dst.app", "bound/Contents/Dst.app", "boundContents/Dst.app"}) {
    SCOPED_TRACE(rel);
    pf::Ref<> error;
    EXPECT_FALSE(fm::copyItemAtPath(dir / "volume/Src.app", dir / rel, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(pf::as<pf::Error>(error)->code(), 512) << pf::describe(error.get());
    EXPECT_FALSE(exists(dir / rel));
  }
  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(dir / "volume/Src.app"))
    left.push_back(e.path().lexically_relative(dir / "volume/Src.app").string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Contents", "Contents/Info.plist"}));
}

TEST_F(FileManagerOperations, CopyThatRunsOutOfSpaceRemovesThePartialCopy) {
  writeFile(dir / "Src.app/Contents/A/small", "x");
  writeFile(dir / "Src.app/Contents/B/big", bigContents(3 << 20));
  testing_support::makeDirs(dir / "small");
  testing_support::ScopedTmpfs small(dir / "small", "1m");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  pf::Ref<> error;
  EXPECT_FALSE(fm::copyItemAtPath(dir / "Src.app", dir / "small/Dst.app", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 640) << pf::describe(error.get());
  EXPECT_FALSE(exists(dir / "small/Dst.app"));
}

// Extended attributes the destination has no room for make the copy fail
// like bytes that do not fit, for a file as for a folder: a copy without
// them is not the copy asked for.
TEST_F(FileManagerOperations, CopyWithoutRoomForTheAttributesFails) {
  testing_support::makeDirs(dir / "source");
  testing_support::makeDirs(dir / "small");
  testing_support::ScopedTmpfs source(dir / "source", "8m");
  if (!source.mounted()) GTEST_SKIP() << source.reason();
  // Each inode of a tmpfs stands for a little room for attributes.
  testing_support::ScopedTmpfs small(dir / "small", "8m", "nr_inodes=8");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  for (const char* holder : {"Contents/file", "Contents/Folder"}) {
    SCOPED_TRACE(holder);
    testing_support::removeTree(dir / "source/Src.app");
    writeFile(dir / "source/Src.app/Contents/file", "x");
    testing_support::makeDirs(dir / "source/Src.app/Contents/Folder");
    std::string value(1000, 'v');
    for (int i = 0; i < 20; ++i) {
      std::string name = "user.attribute" + std::to_string(i);
      if (::setxattr((dir / "source/Src.app/" + holder).c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on a tmpfs: " << std::strerror(errno);
    }
    pf::Ref<> error;
    EXPECT_FALSE(fm::copyItemAtPath(dir / "source/Src.app", dir / "small/Dst.app", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(pf::as<pf::Error>(error)->code(), 640) << pf::describe(error.get());
    EXPECT_FALSE(exists(dir / "small/Dst.app"));
  }
}

// A set-user-id program of someone else must not turn into one of ours:
// copied by someone who may not give files away, it loses its set-id bits,
// while the copier's own keeps them.
TEST_F(FileManagerOperations, CopyKeepsSetIdBitsOnlyWithTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away and to copy as someone else";
  constexpr uid_t kCopier = 4343;
  writeFile(dir / "Src.app/mine", "m", 0644);
  writeFile(dir / "Src.app/theirs", "t", 0644);
  testing_support::makeDirs(dir / "out");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const char* rel : {"Src.app", "Src.app/mine", "out"})
    ASSERT_EQ(::chown((dir / rel).c_str(), kCopier, kCopier), 0) << rel;
  ASSERT_EQ(::chown((dir / "Src.app/theirs").c_str(), 4242, 4242), 0);
  ::chmod((dir / "Src.app/mine").c_str(), 06755);
  ::chmod((dir / "Src.app/theirs").c_str(), 06755);
  ASSERT_EQ(copyAs(kCopier, dir / "Src.app", dir / "out/Dst.app"), 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out/Dst.app/mine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06755u);
  ASSERT_EQ(::stat((dir / "out/Dst.app/theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, kCopier);
  EXPECT_EQ(st.st_gid, kCopier);
}

// Someone who may not write a read-only file may still give its copy the
// attributes it has: they are set before the copy turns read-only.
TEST_F(FileManagerOperations, CopyKeepsAttributesOfReadOnlyFilesForAnyone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to copy as someone else";
  constexpr uid_t kCopier = 4343;
  const mode_t modes[] = {0444, 0555, 0400, 0500};
  auto octal = [](mode_t m) {
    char s[8];
    std::snprintf(s, sizeof s, "%o", static_cast<unsigned>(m));
    return std::string(s);
  };
  for (mode_t mode : modes) {
    std::string path = dir / ("Src.app/f" + octal(mode));
    writeFile(path, "data", 0644);
    ASSERT_EQ(::setxattr(path.c_str(), "user.com.apple.quarantine", "0081;1", 6, 0), 0);
    ASSERT_EQ(::chown(path.c_str(), kCopier, kCopier), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  testing_support::makeDirs(dir / "out");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const char* rel : {"Src.app", "out"}) ASSERT_EQ(::chown((dir / rel).c_str(), kCopier, kCopier), 0) << rel;
  ASSERT_EQ(copyAs(kCopier, dir / "Src.app", dir / "out/Dst.app"), 0);
  for (mode_t mode : modes) {
    std::string copy = dir / ("out/Dst.app/f" + octal(mode));
    SCOPED_TRACE(copy);
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(xattrOf(copy, "user.com.apple.quarantine"), "0081;1");
  }
}

// A process that may start no more threads still copies and removes, on
// the thread that asked.
TEST_F(FileManagerOperations, CopyAndRemoveWithoutFurtherThreads) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own, whose processes are counted";
  constexpr uid_t kUser = 4344;
  makeRichTree(dir / "Src.app");
  testing_support::makeDirs(dir / "out");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown((dir / "out").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown((dir / "Src.app").c_str(), kUser, kUser), 0);
  for (auto& e : fs::recursive_directory_iterator(dir / "Src.app"))
    ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUser), 0) << e.path();
  int status = testing_support::exitStatusInChild([&] {
    // This process is the user's one: a thread would be a second.
    rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0 || !testing_support::becomeUser(kUser)) return 2;
    try {
      if (!fm::copyItemAtPath(dir / "Src.app", dir / "out/Dst.app", nullptr)) return 3;
      // Only root may empty a folder without write permission.
      ::chmod((dir / "out/Dst.app/Contents/Locked").c_str(), 0755);
      return fm::removeItemAtPath(dir / "out/Dst.app", nullptr) ? 0 : 4;
    } catch (...) {
      return 5;  // in the host, the end of it
    }
  });
  EXPECT_EQ(status, 0) << "-1: ended by a signal";
  EXPECT_FALSE(exists(dir / "out/Dst.app"));
}

TEST_F(FileManagerOperations, RemoveTakesFoldersWholeAndLinksAsLinks) {
  makeRichTree(dir / "Old.app");
  // Only root may empty a folder without write permission, as on macOS.
  if (::geteuid() != 0) ::chmod((dir / "Old.app/Contents/Locked").c_str(), 0755);
  // Enough folders, nested, for several threads to share.
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 12; ++b)
      writeFile(dir / ("Old.app/Wide/" + std::to_string(a) + "/" + std::to_string(b) + "/f"), "f");
  writeFile(dir / "outside/keep", "k");
  fs::create_directory_symlink(dir / "outside", dir / "Old.app/Contents/toOutside");
  pf::Ref<> error;
  EXPECT_TRUE(fm::removeItemAtPath(dir / "Old.app/", &error)) << pf::describe(error.get());
  EXPECT_FALSE(error);
  EXPECT_FALSE(exists(dir / "Old.app"));
  EXPECT_EQ(readFile(dir / "outside/keep"), "k");
  fs::create_symlink(dir / "outside", dir / "link");
  EXPECT_TRUE(fm::removeItemAtPath(dir / "link", nullptr));
  EXPECT_FALSE(exists(dir / "link"));
  EXPECT_EQ(readFile(dir / "outside/keep"), "k");
}

TEST_F(FileManagerOperations, RemoveFailuresAreReadable) {
  pf::Ref<> error;
  EXPECT_FALSE(fm::removeItemAtPath(dir / "Missing.app", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 4);
  EXPECT_EQ(pf::as<pf::Error>(error)->localizedDescription(),
            "The operation couldn\u2019t be completed. (Missing.app: No such file or directory)");

  writeFile(dir / "Old.app/Contents/Info.plist", "x");
  std::string whyNot;
  if (!testing_support::setImmutable(dir / "Old.app/Contents/Info.plist", true, &whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_FALSE(fm::removeItemAtPath(dir / "Old.app", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 513);
  EXPECT_EQ(pf::as<pf::Error>(error)->localizedDescription(),
            "The operation couldn\u2019t be completed. (Info.plist: Operation not permitted)");
  EXPECT_TRUE(exists(dir / "Old.app/Contents/Info.plist"));
}

TEST_F(FileManagerOperations, TrashKeepsBothItemsOfTheSameName) {
  std::vector<std::string> trashed;
  for (int i = 0; i < 3; ++i) {
    writeFile(dir / "Same.app/Contents/n", std::to_string(i));
    auto url = pf::URL::fileURLWithPath(dir / "Same.app");
    pf::Ref<> result;
    pf::Ref<> error;
    ASSERT_TRUE(fm::trashItemAtURL(url.get(), &result, &error)) << pf::describe(error.get());
    ASSERT_TRUE(result);
    trashed.push_back(pf::as<pf::URL>(result)->path());
    EXPECT_EQ(readFile(pf::as<pf::URL>(result)->path() + "/Contents/n"), std::to_string(i));
  }
  std::string files = dir / "data/Trash/files/";
  EXPECT_EQ(trashed, (std::vector<std::string>{files + "Same.app", files + "Same.app.2", files + "Same.app.3"}));
  auto info = readFile(dir / "data/Trash/info/Same.app.2.trashinfo");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rfind("[Trash Info]\nPath=" + standin::percentEncodePath(dir / "Same.app") + "\nDeletionDate=", 0),
            0u)
      << *info;
}

// The info file's name is the item's name and ".trashinfo": for the longest
// names the name in the trash is shortened, never cut inside a character,
// and the info file still holds the whole original path.
TEST_F(FileManagerOperations, TrashTakesItemsWithTheLongestNames) {
  std::string euro = "\xE2\x82\xAC";
  std::string euros;
  for (int i = 0; i < 85; ++i) euros += euro;
  const struct {
    const char* label;
    std::string name;
    size_t bytes;
  } cases[] = {
      {"fits once unchanged", std::string(241, 'a') + ".app", 245},
      {"longest name", std::string(251, 'b') + ".app", 255},
      {"three-byte characters", euros, 255},
  };
  std::string trash = dir / "data/Trash";
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.name.size(), c.bytes);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
      writeFile(dir / (c.name + "/Contents/n"), std::to_string(i));
      auto url = pf::URL::fileURLWithPath(dir / c.name);
      pf::Ref<> result;
      pf::Ref<> error;
      ASSERT_TRUE(fm::trashItemAtURL(url.get(), &result, &error)) << pf::describe(error.get());
      EXPECT_FALSE(exists(dir / c.name));
      std::string trashed = pf::as<pf::URL>(result)->path();
      ASSERT_EQ(trashed.rfind(trash + "/files/", 0), 0u) << trashed;
      std::string name = trashed.substr(trash.size() + 7);
      EXPECT_LE(name.size() + 10, 255u);
      EXPECT_EQ(readFile(trashed + "/Contents/n"), std::to_string(i));
      // Whole characters from the start of the original, as many as fit,
      // then the number of the second item of that name.
      std::string suffix = i == 0 ? "" : ".2";
      ASSERT_GE(name.size(), suffix.size());
      EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
      std::string kept = name.substr(0, name.size() - suffix.size());
      EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0) << name;
      if (kept.size() < c.name.size()) {
        EXPECT_NE(static_cast<unsigned char>(c.name[kept.size()]) & 0xC0, 0x80u);
      }
      EXPECT_GE(name.size() + 10, 253u);
      auto info = readFile(trash + "/info/" + name + ".trashinfo");
      ASSERT_TRUE(info) << name;
      EXPECT_EQ(info->rfind("[Trash Info]\nPath=" + standin::percentEncodePath(dir / c.name) + "\nDeletionDate=", 0),
                0u)
          << *info;
      names.push_back(name);
    }
    EXPECT_NE(names[0], names[1]);
    if (c.bytes == 245) {
      EXPECT_EQ(names[0], c.name);
    }
  }
  if (::access("/usr/bin/trash-list", X_OK) != 0) return;
  auto listed = testing_support::run("/usr/bin/trash-list", {}, {{"XDG_DATA_HOME", dir / "data"}});
  for (auto& c : cases) {
    std::string line = " " + (dir / c.name) + "\n";
    size_t first = listed.out.find(line);
    EXPECT_NE(first, std::string::npos) << c.label << "\n" << listed.out << listed.err;
    EXPECT_NE(listed.out.find(line, first + 1), std::string::npos) << c.label;
  }
}

TEST_F(FileManagerOperations, TrashMovesALinkNotItsTarget) {
  writeFile(dir / "target", "t");
  fs::create_symlink("target", dir / "link");
  auto url = pf::URL::fileURLWithPath(dir / "link");
  ASSERT_TRUE(fm::trashItemAtURL(url.get(), nullptr, nullptr));
  EXPECT_FALSE(exists(dir / "link"));
  EXPECT_EQ(readFile(dir / "target"), "t");
  EXPECT_EQ(fs::read_symlink(dir / "data/Trash/files/link"), "target");
}

TEST_F(FileManagerOperations, TrashRefusesNilAndWhatIsMissingOrScripted) {
  pf::Ref<> error;
  EXPECT_FALSE(fm::trashItemAtURL(nullptr, nullptr, &error));
  EXPECT_TRUE(error);
  auto missing = pf::URL::fileURLWithPath(dir / "Missing.app");
  EXPECT_FALSE(fm::trashItemAtURL(missing.get(), nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 4);
  writeFile(dir / "Kept.app/x", "x");
  auto kept = pf::URL::fileURLWithPath(dir / "Kept.app");
  standin::setFileManagerTrashRefuses(true);
  EXPECT_FALSE(fm::trashItemAtURL(kept.get(), nullptr, nullptr));
  standin::setFileManagerTrashRefuses(std::nullopt);
  ::setenv("ORVANE_FILEMANAGER_TRASH", "refuse", 1);
  EXPECT_FALSE(fm::trashItemAtURL(kept.get(), nullptr, nullptr));
  ::unsetenv("ORVANE_FILEMANAGER_TRASH");
  EXPECT_TRUE(exists(dir / "Kept.app/x"));
  EXPECT_TRUE(fm::trashItemAtURL(kept.get(), nullptr, nullptr));
}

// A URL of another scheme names no file here, though its path is that of
// one: the file stays where it is.
TEST_F(FileManagerOperations, TrashRefusesAUrlThatIsNoFileUrl) {
  writeFile(dir / "victim", "v");
  auto url = pf::URL::URLWithString("http://example.com" + standin::percentEncodePath(dir / "victim"));
  ASSERT_TRUE(url);
  ASSERT_EQ(url->path(), dir / "victim");
  pf::Ref<> error;
  EXPECT_FALSE(fm::trashItemAtURL(url.get(), nullptr, &error));
  EXPECT_TRUE(error);
  EXPECT_EQ(readFile(dir / "victim"), "v");
  EXPECT_FALSE(exists(dir / "data/Trash/files/victim"));
}

// A relative XDG_DATA_HOME is no data folder: the trash is the one under
// the home folder, wherever the process runs.
TEST_F(FileManagerOperations, TrashIgnoresARelativeDataFolder) {
  testing_support::ScopedEnv home("HOME", dir / "home");
  testing_support::ScopedEnv data("XDG_DATA_HOME", "data");
  writeFile(dir / "Item.app/x", "x");
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto outcome = standin::moveToTrash(dir / "Item.app");
  EXPECT_EQ(outcome.error, 0) << std::strerror(outcome.error);
  EXPECT_EQ(outcome.trashedPath, dir / "home/.local/share/Trash/files/Item.app");
  EXPECT_EQ(readFile(dir / "home/.local/share/Trash/files/Item.app/x"), "x");
  EXPECT_FALSE(exists(dir / "data"));
}

// A trash folder that is a link, or another user's folder, is not ours to
// fill: the item stays where it is and nothing lands behind the link.
TEST_F(FileManagerOperations, TrashRefusesATrashFolderThatIsNotOurs) {
  const struct {
    const char* label;
    bool link;
    uid_t owner;
  } cases[] = {{"a link to a folder", true, ::getuid()}, {"another user's folder", false, 65534}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::removeTree(dir / "data");
    testing_support::removeTree(dir / "elsewhere");
    testing_support::makeDirs(dir / "elsewhere");
    testing_support::makeDirs(dir / "data");
    if (c.link) {
      fs::create_directory_symlink(dir / "elsewhere", dir / "data/Trash");
    } else {
      if (::geteuid() != 0) continue;  // only root gives a folder away
      testing_support::makeDirs(dir / "data/Trash");
      ASSERT_EQ(::chown((dir / "data/Trash").c_str(), c.owner, c.owner), 0);
    }
    writeFile(dir / "Item.app/x", "x");
    auto outcome = standin::moveToTrash(dir / "Item.app");
    EXPECT_EQ(outcome.error, EPERM);
    EXPECT_EQ(outcome.trashedPath, "");
    EXPECT_EQ(readFile(dir / "Item.app/x"), "x");
    EXPECT_FALSE(exists(dir / "elsewhere/files"));
    EXPECT_FALSE(exists(dir / "data/Trash/files"));
  }
}

// What another client left in files/ without an info file is never
// replaced: the item takes the next free name, and no info file is left
// for the name given up.
TEST_F(FileManagerOperations, TrashKeepsWhatAnotherClientLeftInFiles) {
  writeFile(dir / "data/Trash/files/notes.txt", "left behind");
  writeFile(dir / "notes.txt", "mine");
  auto outcome = standin::moveToTrash(dir / "notes.txt");
  ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
  EXPECT_EQ(outcome.trashedPath, dir / "data/Trash/files/notes.txt.2");
  EXPECT_EQ(readFile(dir / "data/Trash/files/notes.txt"), "left behind");
  EXPECT_EQ(readFile(dir / "data/Trash/files/notes.txt.2"), "mine");
  EXPECT_FALSE(exists(dir / "data/Trash/info/notes.txt.trashinfo"));
  EXPECT_TRUE(exists(dir / "data/Trash/info/notes.txt.2.trashinfo"));
}

// An item that cannot be moved (its folder is immutable) stays, and the
// info file written for it goes again.
TEST_F(FileManagerOperations, TrashThatCannotMoveTheItemLeavesNoInfoFile) {
  writeFile(dir / "locked/Item.app/x", "x");
  std::string whyNot;
  if (!testing_support::setImmutable(dir / "locked", true, &whyNot)) GTEST_SKIP() << whyNot;
  auto outcome = standin::moveToTrash(dir / "locked/Item.app");
  testing_support::setImmutable(dir / "locked", false);
  EXPECT_EQ(outcome.error, EPERM);
  EXPECT_EQ(readFile(dir / "locked/Item.app/x"), "x");
  EXPECT_FALSE(exists(dir / "data/Trash/info/Item.app.trashinfo"));
  EXPECT_FALSE(exists(dir / "data/Trash/files/Item.app"));
}

// A folder named with a trailing slash is the folder itself.
TEST_F(FileManagerOperations, TrashTakesAFolderNamedWithATrailingSlash) {
  writeFile(dir / "Item.app/x", "x");
  auto outcome = standin::moveToTrash(dir / "Item.app//");
  ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
  EXPECT_EQ(outcome.trashedPath, dir / "data/Trash/files/Item.app");
  EXPECT_EQ(readFile(dir / "data/Trash/files/Item.app/x"), "x");
  EXPECT_FALSE(exists(dir / "Item.app"));
}

// The root, and a path whose last component is "." or "..", name no item
// that could go to the trash.
TEST_F(FileManagerOperations, TrashRefusesWhatNamesNoItem) {
  writeFile(dir / "keep/x", "x");
  for (const std::string& path :
       {std::string("/"), std::string("//"), std::string(""), dir / "keep/.", dir / "keep/..", dir / "keep/./"}) {
    SCOPED_TRACE(path);
    auto outcome = standin::moveToTrash(path);
    EXPECT_EQ(outcome.error, EINVAL);
    EXPECT_EQ(outcome.trashedPath, "");
  }
  EXPECT_EQ(readFile(dir / "keep/x"), "x");
  EXPECT_FALSE(exists(dir / "data/Trash/files"));
}

// A path that holds a NUL names no file; cut short there it would name
// another item, which stays where it is.
TEST_F(FileManagerOperations, TrashRefusesAPathWithANul) {
  writeFile(dir / "keep/x", "x");
  const std::string nul(1, '\0');
  for (const std::string& path : {dir / ("keep" + nul + "/x"), dir / ("keep/" + nul + "x"), dir / ("keep/x" + nul)}) {
    SCOPED_TRACE(path.size());
    auto outcome = standin::moveToTrash(path);
    EXPECT_EQ(outcome.error, EINVAL);
    EXPECT_EQ(outcome.trashedPath, "");
    EXPECT_EQ(readFile(dir / "keep/x"), "x");
  }
  EXPECT_FALSE(exists(dir / "data/Trash/files/x"));
  EXPECT_FALSE(exists(dir / "data/Trash/info/x.trashinfo"));
}

// Nor are such paths removed or copied: cut short at the NUL they would
// name other items.
TEST_F(FileManagerOperations, RemoveAndCopyRefuseAPathWithANul) {
  writeFile(dir / "keep/x", "x");
  const std::string nul(1, '\0');
  pf::Ref<> error;
  EXPECT_FALSE(fm::removeItemAtPath(dir / ("keep" + nul + "/x"), &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(fm::copyItemAtPath(dir / ("keep" + nul + "/x"), dir / "copy", &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(fm::copyItemAtPath(dir / "keep/x", dir / ("keep" + nul + "/y"), &error));
  EXPECT_TRUE(error);
  EXPECT_EQ(readFile(dir / "keep/x"), "x");
  EXPECT_FALSE(exists(dir / "copy"));
  EXPECT_FALSE(exists(dir / "keep/y"));
}

// An item on another file system than the home trash goes to the trash at
// the top of its own, with its path relative to that top.
TEST_F(FileManagerOperations, TrashOnAnotherFileSystemUsesItsTopDirectory) {
  testing_support::makeDirs(dir / "volume");
  testing_support::ScopedTmpfs volume(dir / "volume", "4m");
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  writeFile(dir / "volume/Apps/On Volume.app/Contents/Info.plist", "v");
  auto url = pf::URL::fileURLWithPath(dir / "volume/Apps/On Volume.app");
  pf::Ref<> result;
  pf::Ref<> error;
  ASSERT_TRUE(fm::trashItemAtURL(url.get(), &result, &error)) << pf::describe(error.get());
  std::string top = dir / ("volume/.Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(pf::as<pf::URL>(result)->path(), top + "/files/On Volume.app");
  EXPECT_EQ(readFile(top + "/files/On Volume.app/Contents/Info.plist"), "v");
  auto info = readFile(top + "/info/On Volume.app.trashinfo");
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("\nPath=Apps/On%20Volume.app\n"), std::string::npos) << *info;
  EXPECT_FALSE(exists(dir / "data/Trash/files/On Volume.app"));
  if (::access("/usr/bin/trash-list", X_OK) != 0) return;
  auto listed = testing_support::run("/usr/bin/trash-list", {}, {{"XDG_DATA_HOME", dir / "data"}});
  EXPECT_NE(listed.out.find(" " + dir.path() + "/volume/Apps/On Volume.app\n"), std::string::npos)
      << listed.out << listed.err;
}

// Another mount of the home trash's own file system (a bind mount): the
// rename into the home trash cannot cross it, so the item goes to the top
// of that mount, and the info file written for the home trash goes again.
TEST_F(FileManagerOperations, TrashThroughABindMountUsesItsTopDirectory) {
  testing_support::makeDirs(dir / "src/Apps");
  testing_support::makeDirs(dir / "bound");
  testing_support::ScopedBindMount bind(dir / "src", dir / "bound");
  if (!bind.mounted()) GTEST_SKIP() << bind.reason();
  writeFile(dir / "bound/Apps/Item.app/x", "x");
  auto outcome = standin::moveToTrash(dir / "bound/Apps/Item.app");
  ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
  std::string top = dir / ("bound/.Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(outcome.trashedPath, top + "/files/Item.app");
  EXPECT_EQ(readFile(top + "/files/Item.app/x"), "x");
  auto info = readFile(top + "/info/Item.app.trashinfo");
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("\nPath=Apps/Item.app\n"), std::string::npos) << *info;
  EXPECT_FALSE(exists(dir / "data/Trash/info/Item.app.trashinfo"));
}

// $topdir/.Trash is shared only when the administrator made it sticky;
// without that bit it is passed over for the user's own .Trash-$uid.
TEST_F(FileManagerOperations, TrashAtTheTopUsesOnlyAStickySharedFolder) {
  testing_support::makeDirs(dir / "volume");
  testing_support::ScopedTmpfs volume(dir / "volume", "4m");
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  std::string uid = std::to_string(::getuid());
  const struct {
    const char* label;
    mode_t sharedMode;
    std::string trash;
  } cases[] = {
      {"sticky", 01777, dir / ("volume/.Trash/" + uid)},
      {"not sticky", 0777, dir / ("volume/.Trash-" + uid)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::removeTree(dir / "volume/.Trash");
    testing_support::removeTree(dir / ("volume/.Trash-" + uid));
    testing_support::makeDirs(dir / "volume/.Trash");
    ASSERT_EQ(::chmod((dir / "volume/.Trash").c_str(), c.sharedMode), 0);
    writeFile(dir / "volume/Item.app/x", "x");
    auto outcome = standin::moveToTrash(dir / "volume/Item.app");
    ASSERT_EQ(outcome.error, 0) << std::strerror(outcome.error);
    EXPECT_EQ(outcome.trashedPath, c.trash + "/files/Item.app");
    EXPECT_EQ(readFile(c.trash + "/files/Item.app/x"), "x");
    EXPECT_TRUE(exists(c.trash + "/info/Item.app.trashinfo"));
  }
}

// A file system mounted over a folder hides the mounts beneath it, though
// their mount points are longer prefixes of the path: the item goes to the
// trash at the top of the file system it really lies on.
TEST_F(FileManagerOperations, TrashUnderAnOvermountUsesTheTopOfItsOwnFileSystem) {
  testing_support::makeDirs(dir / "volume/inner");
  testing_support::ScopedTmpfs hidden(dir / "volume/inner", "1m");
  if (!hidden.mounted()) GTEST_SKIP() << hidden.reason();
  testing_support::ScopedTmpfs over(dir / "volume", "4m");
  if (!over.mounted()) GTEST_SKIP() << over.reason();
  writeFile(dir / "volume/inner/Over.app/Contents/Info.plist", "o");
  auto url = pf::URL::fileURLWithPath(dir / "volume/inner/Over.app");
  pf::Ref<> result;
  pf::Ref<> error;
  ASSERT_TRUE(fm::trashItemAtURL(url.get(), &result, &error)) << pf::describe(error.get());
  std::string top = dir / ("volume/.Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(pf::as<pf::URL>(result)->path(), top + "/files/Over.app");
  EXPECT_EQ(readFile(top + "/files/Over.app/Contents/Info.plist"), "o");
  auto info = readFile(top + "/info/Over.app.trashinfo");
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("\nPath=inner/Over.app\n"), std::string::npos) << *info;
  EXPECT_FALSE(exists(dir / ("volume/inner/.Trash-" + std::to_string(::getuid()))));
}

}  // namespace
