// statfs from the mount table, real and scripted.
#include "platform/standin/statfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/standin/journal.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Statfs, RootFileSystemCarriesTheRootFlag) {
  ScopedEnv table("ORVANE_MOUNTINFO", std::nullopt);
  auto fs = pf::statfs("/");
  ASSERT_TRUE(fs);
  EXPECT_TRUE(fs->f_flags & pf::kStatFsRootFileSystem);
  EXPECT_STREQ(fs->f_mntonname, "/");
  EXPECT_STRNE(fs->f_mntfromname, "");
}

TEST(Statfs, AnotherMountIsNotTheRoot) {
  ScopedEnv table("ORVANE_MOUNTINFO", std::nullopt);
  auto fs = pf::statfs("/proc/self");
  ASSERT_TRUE(fs);
  EXPECT_FALSE(fs->f_flags & pf::kStatFsRootFileSystem);
  EXPECT_STREQ(fs->f_mntonname, "/proc");
  EXPECT_STREQ(fs->f_fstypename, "proc");
}

TEST(Statfs, FailsForAMissingPath) {
  standin::clearJournal();
  EXPECT_FALSE(pf::statfs("/no/such/folder/here"));
  EXPECT_FALSE(pf::statfs(""));
  EXPECT_EQ(standin::calls("statfs").front(), (standin::Call{"statfs", {"/no/such/folder/here"}}));
}

// A scripted table: the longest mount point holding the resolved path wins,
// a later mount covers an earlier one at the same place.
TEST(Statfs, ScriptedMountTable) {
  TempDir tmp;
  std::string t = testing_support::realPath(tmp.path());
  for (auto d : {"vol/Tool.app", "vol/inner/x", "volx/a", "my vol", "stack", "elsewhere", "nameless", "vol2/a",
                 "back\\slash", "trailing "})
    testing_support::makeDirs(t + "/" + d);
  ASSERT_EQ(symlink((t + "/vol").c_str(), (t + "/link-to-vol").c_str()), 0);
  // The table as the kernel writes it, also when the folder has spaces.
  std::string m = testing_support::mountInfoField(t);
  std::string escapedSpace = m + "/my\\040vol";
  testing_support::writeFile(t + "/mountinfo",
                             "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                             "2 1 7:1 / " +
                                 m +
                                 "/vol ro,relatime - ext4 /dev/disk7s1 ro\n"
                                 "3 2 0:50 / " +
                                 m +
                                 "/vol/inner rw - nfs server:/share rw\n"
                                 "4 1 7:2 / " +
                                 m +
                                 "/volx rw shared:5 - ext4 /dev/other rw\n"
                                 "5 1 7:3 / " +
                                 escapedSpace +
                                 " rw - vfat /dev/disk8s1 rw\n"
                                 "6 1 7:4 / " +
                                 m +
                                 "/stack rw - ext4 /dev/under rw\n"
                                 "7 6 7:5 / " +
                                 m +
                                 "/stack rw - ext4 /dev/over rw\n"
                                 "8 1 0:44 / " +
                                 m +
                                 "/nameless rw - tmpfs  rw\n"
                                 "10 1 7:6 / " +
                                 testing_support::mountInfoField(t + "/back\\slash") +
                                 " rw - ext4 /dev/backslash rw\n"
                                 "11 1 7:7 / " +
                                 testing_support::mountInfoField(t + "/trailing ") +
                                 " rw - ext4 /dev/trailing rw\n"
                                 "\n- - - - - - - -\n9 1 0:45 / " +
                                 m + "/elsewhere rw -\n9 1 0:45 / / ro - ext4\n");
  ScopedEnv table("ORVANE_MOUNTINFO", t + "/mountinfo");
  struct Case {
    std::string rel, from;
    uint32_t flags;
  } cases[] = {
      {"vol/Tool.app", "/dev/disk7s1", pf::kStatFsReadOnly},
      {"vol", "/dev/disk7s1", pf::kStatFsReadOnly},
      {"link-to-vol/Tool.app", "/dev/disk7s1", pf::kStatFsReadOnly},
      {"vol/inner/x", "server:/share", 0},
      {"volx/a", "/dev/other", 0},
      {"vol2/a", "/dev/vda", pf::kStatFsRootFileSystem},  // "vol" is a prefix of its text, not a folder of it
      {"my vol", "/dev/disk8s1", 0},
      {"stack", "/dev/over", 0},
      {"elsewhere", "/dev/vda", pf::kStatFsRootFileSystem},
      {"nameless", "", 0},  // a tmpfs mounted with an empty source
      {"back\\slash", "/dev/backslash", 0},
      {"trailing ", "/dev/trailing", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto fs = pf::statfs(t + "/" + c.rel);
    ASSERT_TRUE(fs);
    EXPECT_STREQ(fs->f_mntfromname, c.from.c_str());
    EXPECT_EQ(fs->f_flags, c.flags);
  }

  // A scripted table is matched by its mount points alone, whatever IDs its
  // lines carry: here the root's line has the ID of the real mount.
  struct statx sx {};
  if (::statx(AT_FDCWD, t.c_str(), 0, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return;
  testing_support::writeFile(t + "/ids", std::to_string(sx.stx_mnt_id) +
                                             " 0 254:0 / / rw - ext4 /dev/vda rw\n"
                                             "2 1 7:1 / " +
                                             m + "/vol ro - ext4 /dev/disk7s1 ro\n");
  ScopedEnv ids("ORVANE_MOUNTINFO", t + "/ids");
  auto fs = pf::statfs(t + "/vol/Tool.app");
  ASSERT_TRUE(fs);
  EXPECT_STREQ(fs->f_mntfromname, "/dev/disk7s1");
}

// A mount laid over a folder hides the mounts beneath it: a path reached
// through the top mount lies on the top mount's file system, even where a
// hidden mount's point is a longer prefix of it. Done in a child with a
// mount namespace of its own, so no other test sees the mounts.
TEST(Statfs, MountLaidOverAnotherHidesTheMountsBeneathIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  ScopedEnv table("ORVANE_MOUNTINFO", std::nullopt);
  TempDir tmp;
  std::string t = testing_support::realPath(tmp.path());
  std::string m = t + "/m";
  testing_support::makeDirs(m);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    auto say = [&](const std::string& text) {
      (void)!::write(out[1], text.data(), text.size());
      ::_exit(0);
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      say(std::string("skip: no mount namespace: ") + std::strerror(errno));
    if (::mount("srcUnder", m.c_str(), "tmpfs", 0, nullptr) != 0)
      say(std::string("skip: cannot mount tmpfs: ") + std::strerror(errno));
    testing_support::makeDirs(m + "/img");
    if (::mount("srcHidden", (m + "/img").c_str(), "tmpfs", 0, nullptr) != 0 ||
        ::mount("srcOver", m.c_str(), "tmpfs", 0, nullptr) != 0)
      say(std::string("mount failed: ") + std::strerror(errno));
    testing_support::makeDirs(m + "/img/Tool.app");
    auto fs = pf::statfs(m + "/img");
    say(fs ? std::string(fs->f_mntfromname) + "|" + fs->f_mntonname : "no answer");
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (said.compare(0, 6, "skip: ") == 0) GTEST_SKIP() << said.substr(6);
  EXPECT_EQ(said, "srcOver|" + m);
}

}  // namespace
