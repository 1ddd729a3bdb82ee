// The file manager's queries on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/file_manager.h"
#include "platform/standin/objects.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;
namespace fm = pf::fileManager;

// The path an error of the file manager names.
std::string filePathOf(const pf::Object* error) {
  // An error of another type, without user info or without a path gives "", so a comparison with a
  // real path fails instead of crashing.
  auto* e = pf::as<pf::Error>(error);
  return e && e->userInfo() ? pf::stringValue(e->userInfo()->objectForKey("NSFilePath")).value_or("") : "";
}

// Each test gets its own fixture object and so builds its own tree. Tests may therefore move, link
// or lock items without regard to one another.
class FileQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    t = testing_support::realPath(tmp.path());
    testing_support::makeDirs(t + "/dir/sub");
    writeFile(t + "/dir/file.txt", "x");
    writeFile(t + "/dir/Tool.app", "not a folder");
    // The link targets are relative and resolve from the folder that holds the link, here t. A
    // link must stay directly in t to keep its meaning.
    ASSERT_EQ(symlink("dir", (t + "/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink("dir/file.txt", (t + "/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (t + "/dangling").c_str()), 0);
  }
  TempDir tmp;
  std::string t;
};

TEST_F(FileQueries, ExistsAndIsFolderFollowLinks) {
  struct Case {
    std::string rel;
    bool exists, folder;
  } cases[] = {
      {"dir", true, true},           {"dir/file.txt", true, false}, {"link-to-dir", true, true},
      {"link-to-file", true, false}, {"dangling", false, false},    {"missing", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.rel);
    // Starts as the opposite of the expected answer, so a call that leaves it unset fails. For
    // "missing" it starts true and must come back false.
    bool folder = !c.folder;
    EXPECT_EQ(fm::fileExistsAtPath(t + "/" + c.rel, &folder), c.exists);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(fm::fileExistsAtPath(t + "/" + c.rel), c.exists);
  }
  EXPECT_FALSE(fm::fileExistsAtPath(""));
}

TEST_F(FileQueries, ListingIsShallowAndNamesOnly) {
  auto names = fm::contentsOfDirectoryAtPath(t + "/link-to-dir", nullptr);
  ASSERT_TRUE(names);
  // Directory order is unspecified. Sorting by bytes puts "Tool.app" first, since capitals come
  // before small letters.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Tool.app", "file.txt", "sub"}));
}

TEST_F(FileQueries, ListingFailureIsNilWithThePlatformsError) {
  pf::Ref<> error;
  EXPECT_FALSE(fm::contentsOfDirectoryAtPath(t + "/missing", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->domain(), "NSCocoaErrorDomain");
  // A missing path gives 260, while a path that exists but is no folder gives 256 below.
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 260);
  EXPECT_EQ(pf::stringValue(pf::as<pf::Error>(error)->userInfo()->objectForKey("NSFilePath")), t + "/missing");

  // Without this reset the next ASSERT_TRUE could pass on the error left from the first call.
  error = nullptr;
  EXPECT_FALSE(fm::contentsOfDirectoryAtPath(t + "/dir/file.txt", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 256);
  EXPECT_FALSE(fm::contentsOfDirectoryAtPath(t + "/dangling", nullptr));  // no error asked for
}

TEST_F(FileQueries, WritableAsAccessTellsIt) {
  EXPECT_TRUE(fm::isWritableFileAtPath(t + "/dir/file.txt"));
  EXPECT_TRUE(fm::isWritableFileAtPath(t + "/link-to-dir"));
  EXPECT_FALSE(fm::isWritableFileAtPath(t + "/missing"));
  EXPECT_FALSE(fm::isWritableFileAtPath(""));
  // Mode bits stop an ordinary user but not root, so each kind of user needs its own way to make
  // the file unwritable.
  if (geteuid() != 0) {
    ::chmod((t + "/dir/file.txt").c_str(), 0444);
    EXPECT_FALSE(fm::isWritableFileAtPath(t + "/dir/file.txt"));
    return;
  }
  // Root writes everything but an immutable file.
  int fd = ::open((t + "/dir/file.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flags are read first, and only if that works is the immutable bit added to them and
  // written back. The comma expression yields the result of the second ioctl, so a failure of
  // either one leads to the skip.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags))) {
    ::close(fd);
    GTEST_SKIP() << "the temporary folder's file system has no immutable files";
  }
  // EXPECT rather than ASSERT, because a return here would leave the file immutable, and not even
  // root can delete such a file with the temporary folder.
  EXPECT_FALSE(fm::isWritableFileAtPath(t + "/dir/file.txt"));
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
}

TEST(FileSystemRepresentation, TakesExactlyTheGivenBytes) {
  // "/dev/disk2s1" is 12 bytes long, so the length ends the string before the space, not the
  // terminating null.
  EXPECT_EQ(fm::stringWithFileSystemRepresentation("/dev/disk2s1 trailing", 12), "/dev/disk2s1");
  EXPECT_EQ(fm::stringWithFileSystemRepresentation("", 0), "");
  // A null pointer gives an empty string even when the length is not zero.
  EXPECT_EQ(fm::stringWithFileSystemRepresentation(nullptr, 5), "");
}

// What tells items apart is of the item itself: a link is not what it
// leads to, a second name of a file is the file.
TEST_F(FileQueries, AttributesTellItemsApartWithoutFollowingLinks) {
  ASSERT_EQ(::link((t + "/dir/file.txt").c_str(), (t + "/hard-link").c_str()), 0);
  auto id = [&](const std::string& rel) { return fm::attributesOfItemAtPath(t + "/" + rel, nullptr); };
  ASSERT_TRUE(id("dir"));
  EXPECT_EQ(id("dir"), id("dir/sub/.."));
  EXPECT_EQ(id("dir/file.txt"), id("hard-link"));
  EXPECT_EQ(id("dir/file.txt"), id("link-to-dir/file.txt")) << "links on the way are followed";
  for (const char* link : {"link-to-dir", "link-to-file", "dangling"}) {
    SCOPED_TRACE(link);
    // Even "dangling" has attributes, although fileExistsAtPath calls it absent because that
    // follows the link.
    ASSERT_TRUE(id(link)) << "a link is an item";
    EXPECT_NE(id(link), id("dir"));
    EXPECT_NE(id(link), id("dir/file.txt"));
  }
  EXPECT_NE(id("dir"), id("dir/sub"));
  pf::Ref<> error;
  EXPECT_FALSE(fm::attributesOfItemAtPath(t + "/missing", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 260);
  EXPECT_FALSE(fm::attributesOfItemAtPath("", nullptr));
}

// A move renames the item itself and never replaces what stands at the
// destination, not even a link that leads nowhere.
TEST_F(FileQueries, MoveRenamesTheItemAndRefusesAnExistingDestination) {
  // Taken before the move, to show that the same item, not a copy, turns up under the new name.
  auto before = fm::attributesOfItemAtPath(t + "/dir", nullptr);
  EXPECT_TRUE(fm::moveItemAtPath(t + "/dir", t + "/moved", nullptr));
  EXPECT_EQ(fm::attributesOfItemAtPath(t + "/moved", nullptr), before);
  EXPECT_FALSE(fm::attributesOfItemAtPath(t + "/dir", nullptr));
  auto link = fm::attributesOfItemAtPath(t + "/dangling", nullptr);
  EXPECT_TRUE(fm::moveItemAtPath(t + "/dangling", t + "/still-dangling", nullptr));
  EXPECT_EQ(fm::attributesOfItemAtPath(t + "/still-dangling", nullptr), link);

  testing_support::makeDirs(t + "/empty");
  // A plain rename of a file would silently replace "moved/file.txt" and "still-dangling", and
  // would fail on the two folders for another reason. All four must give the same refusal.
  for (const char* taken : {"moved", "moved/file.txt", "still-dangling", "empty"}) {
    SCOPED_TRACE(taken);
    writeFile(t + "/new.txt", "new");
    pf::Ref<> error;
    auto there = fm::attributesOfItemAtPath(t + "/" + taken, nullptr);
    EXPECT_FALSE(fm::moveItemAtPath(t + "/new.txt", t + "/" + taken, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(pf::as<pf::Error>(error)->code(), 516) << pf::describe(error.get());
    EXPECT_EQ(filePathOf(error.get()), t + "/" + taken) << "the error names what stands in the way";
    EXPECT_EQ(fm::attributesOfItemAtPath(t + "/" + taken, nullptr), there);
    EXPECT_EQ(testing_support::readFile(t + "/new.txt"), "new");
  }
  pf::Ref<> error;
  EXPECT_FALSE(fm::moveItemAtPath(t + "/missing", t + "/elsewhere", &error));
  ASSERT_TRUE(error);
  // A missing source gives 4, not the 260 of a failed query, and the error names the source rather
  // than the destination.
  EXPECT_EQ(pf::as<pf::Error>(error)->code(), 4);
  EXPECT_EQ(filePathOf(error.get()), t + "/missing");
  EXPECT_FALSE(fm::moveItemAtPath("", t + "/elsewhere", nullptr));
}

// In this process, renameat2 with RENAME_NOREPLACE fails with `err`, as on a
// file system that cannot refuse to replace by itself; other calls go on.
bool refuseRenamesWithoutReplacing(int err) {
  // Any call but renameat2 jumps 3 instructions ahead to the final allow. For renameat2 the fifth
  // argument, its flags, is loaded: with RENAME_NOREPLACE set the next instruction returns the
  // error, otherwise 1 is skipped and the call is allowed. With EINVAL, 22 goes into the data bits
  // and the caller sees errno 22.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The length counts instructions, here 6, not bytes.
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The order matters: without no_new_privs the kernel refuses a filter from an unprivileged
  // process. Neither setting can be undone, so call this only in a process that is about to end.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the file system cannot refuse to replace, the move looks first: what
// stands at the destination stays, and a free destination still takes it.
TEST_F(FileQueries, MoveNeverReplacesWhereTheFileSystemCannotRefuse) {
  // EINVAL is what a file system without support for the flag reports, ENOSYS what a kernel
  // without the call reports.
  for (int err : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(err);
    writeFile(t + "/new.txt", "new");
    // The child takes the filter with it when it exits, so the parent and the next round start
    // unfiltered. Its exit status tells which step failed.
    int status = testing_support::exitStatusInChild([&] {
      if (!refuseRenamesWithoutReplacing(err)) return 2;
      pf::Ref<> error;
      // The taken destination comes first, since the refusal must leave new.txt in place for the
      // second move.
      if (fm::moveItemAtPath(t + "/new.txt", t + "/dir/file.txt", &error)) return 1;
      if (!pf::as<pf::Error>(error) || pf::as<pf::Error>(error)->code() != 516) return 3;
      return fm::moveItemAtPath(t + "/new.txt", t + "/fresh.txt", nullptr) ? 0 : 4;
    });
    if (status == 2) GTEST_SKIP() << "no seccomp filter in this process";
    EXPECT_EQ(status, 0) << "1: replaced the destination, 3: another error, 4: refused a free one";
    EXPECT_EQ(testing_support::readFile(t + "/dir/file.txt"), "x");
    EXPECT_EQ(testing_support::readFile(t + "/fresh.txt"), "new");
    // The next round needs this destination free again; new.txt is written anew at its start.
    ASSERT_EQ(::unlink((t + "/fresh.txt").c_str()), 0);
  }
}

}  // namespace
