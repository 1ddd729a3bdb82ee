// The file manager's removal against a tree that changes under it: a
// subfolder swapped for a symbolic link to another folder, again and again,
// must never cost that other folder a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/file_manager.h"
#include "tests/support/file_system.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::makeDirs;
using testing_support::snapshotTree;
using testing_support::TempDir;
using testing_support::treeDifference;
using testing_support::writeFile;

// Folders b0..b<n> of files, each with a deeper folder: the same names in
// the tree being removed and in the folder its links lead to.
void makeFolders(const std::string& root, int n) {
  for (int i = 0; i < n; ++i) {
    std::string b = root + "/b" + std::to_string(i);
    makeDirs(b + "/c");
    for (int j = 0; j < 4; ++j) writeFile(b + "/f" + std::to_string(j), "x");
    writeFile(b + "/c/deep", "y");
  }
}

// The removal in a child that may hold only `limit` descriptors: 0 when it
// removed the tree.
int removedWithFewDescriptors(const std::string& path, rlim_t limit = 96) {
  return testing_support::exitStatusInChild([&] {
    rlimit few{limit, limit};
    return ::setrlimit(RLIMIT_NOFILE, &few) != 0 ? 2 : pf::fileManager::removeItemAtPath(path, nullptr) ? 0 : 1;
  });
}

// Where the swapped folder lies: just below the top, or deep down, where
// the removal walks a subtree with few descriptors.
struct Swap {
  int depth;
  int rounds;  // the deep walk is slower against the renames going on
};

void PrintTo(const Swap& s, std::ostream* os) {
  *os << "depth " << s.depth;
}

class SwappedFolder : public testing::TestWithParam<Swap> {};

TEST_P(SwappedFolder, FollowsNoLinkSwappedInDuringTheRemoval) {
  constexpr int kFolders = 160;
  TempDir dir;
  const std::string victim = dir / "victim";
  makeFolders(victim, kFolders);
  writeFile(victim + "/keep", "mine");
  const auto victimBefore = snapshotTree(victim);

  for (int round = 0; round < GetParam().rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string tree = dir / ("tree" + std::to_string(round));
    std::string above = tree;
    for (int level = 0; level < GetParam().depth; ++level) above += "/d";
    const std::string a = above + "/a", real = above + "/a.real";
    makeFolders(a, kFolders);
    std::atomic<bool> stop{false};
    // Back and forth: the real folder aside and a link in its place, then
    // the real one back, for as long as the removal runs.
    std::thread swapper([&] {
      while (!stop.load()) {
        if (::rename(a.c_str(), real.c_str()) == 0) {
          if (::symlink(victim.c_str(), a.c_str()) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            ::unlink(a.c_str());
          }
          ::rename(real.c_str(), a.c_str());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    pf::Ref<> error;
    bool removed = pf::fileManager::removeItemAtPath(tree, &error);
    stop = true;
    swapper.join();
    ASSERT_EQ(treeDifference(victimBefore, snapshotTree(victim)), "") << "removed: " << removed;
    std::filesystem::remove_all(tree);
  }
}

INSTANTIATE_TEST_SUITE_P(TreeRemoval, SwappedFolder, testing::Values(Swap{0, 24}, Swap{70, 6}),
                         [](const testing::TestParamInfo<Swap>& i) { return "Depth" + std::to_string(i.param.depth); });

// A chain of folders far deeper than any descriptor limit, made and checked
// through descriptors, since its paths are longer than the system takes.
TEST(TreeRemoval, DeeperThanTheDescriptorLimit) {
  TempDir dir;
  constexpr int kDepth = 3000;
  ASSERT_EQ(::mkdir((dir / "Deep.app").c_str(), 0755), 0);
  int fd = ::open((dir / "Deep.app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    if (level % 500 == 0) {
      ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);
    }
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);

  EXPECT_EQ(removedWithFewDescriptors(dir / "Deep.app"), 0);
  EXPECT_FALSE(testing_support::exists(dir / "Deep.app"));
  // What a failure left is not for the temporary folder's own cleanup.
  if (testing_support::exists(dir / "Deep.app")) pf::fileManager::removeItemAtPath(dir / "Deep.app", nullptr);
}

// A host that may open few files (ulimit -n 32) and a bundle some hundred
// levels deep with a few wide folders: the folders held on the way down
// would need more descriptors than there are, and the removal goes on with
// two instead of failing halfway.
TEST(TreeRemoval, DeepBundleUnderALowDescriptorLimit) {
  for (rlim_t limit : {rlim_t{32}, rlim_t{64}}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    const std::string tree = dir / "Deep.app";
    std::string deep = tree + "/Contents/Resources";
    for (int i = 0; i < 300; ++i) deep += "/l" + std::to_string(i);
    writeFile(deep + "/leaf", "x");
    for (int i = 0; i < 50; ++i) writeFile(tree + "/Contents/Wide/w" + std::to_string(i) + "/x/f", "y");
    for (int i = 0; i < 300; ++i) writeFile(tree + "/w" + std::to_string(i) + "/x/y/f", "z");

    EXPECT_EQ(removedWithFewDescriptors(tree, limit), 0);
    EXPECT_FALSE(testing_support::exists(tree));
    if (testing_support::exists(tree)) std::filesystem::remove_all(tree);
  }
}

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Descriptors are held for the folders on the way down, never for the
// breadth of the tree: a wide tree with a deep branch goes with few to
// spare; and none is left open afterwards, after a failure neither.
TEST(TreeRemoval, DescriptorsFollowTheDepthNotTheBreadth) {
  TempDir dir;
  const std::string tree = dir / "Wide.app";
  for (int i = 0; i < 1500; ++i) writeFile(tree + "/w" + std::to_string(i) + "/sub/file", "x");
  std::string deep = tree;
  for (int i = 0; i < 40; ++i) deep += "/d";
  writeFile(deep + "/file", "x");

  EXPECT_EQ(removedWithFewDescriptors(tree), 0);
  EXPECT_FALSE(testing_support::exists(tree));

  size_t before = openDescriptors();
  makeFolders(dir / "Again.app", 64);
  EXPECT_TRUE(pf::fileManager::removeItemAtPath(dir / "Again.app", nullptr));
  EXPECT_EQ(openDescriptors(), before);
  makeFolders(dir / "Stuck.app", 64);
  std::string whyNot;
  if (!testing_support::setImmutable(dir / "Stuck.app/b40/c/deep", true, &whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_FALSE(pf::fileManager::removeItemAtPath(dir / "Stuck.app", nullptr));
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(testing_support::readFile(dir / "Stuck.app/b40/c/deep"), "y");
  testing_support::clearImmutableTree(dir.path());
}

// A host with hardly a descriptor left when it asks (others are open, the
// limit is not low): the folders held on the way down run out of them at
// once, and the removal goes on with two instead of failing.
TEST(TreeRemoval, WithFewDescriptorsLeftOpen) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitize build's UndefinedBehaviorSanitizer checks that memory can be
  // read through a pipe of its own; with every descriptor taken that pipe
  // cannot be made, and it reports a thread's state as an invalid object.
  GTEST_SKIP() << "the sanitizer runtime needs a descriptor of its own for its checks";
#endif
  TempDir dir;
  makeFolders(dir / "Old.app", 12);
  int status = testing_support::exitStatusInChild([&] {
    rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    for (int i = 0; i < 4 && !held.empty(); ++i) {
      ::close(held.back());
      held.pop_back();
    }
    return pf::fileManager::removeItemAtPath(dir / "Old.app", nullptr) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(testing_support::exists(dir / "Old.app"));
  if (testing_support::exists(dir / "Old.app")) std::filesystem::remove_all(dir / "Old.app");
}

// A folder of the tree at `depth` below the top, with many files for the
// removal to unlink (time for what the test does meanwhile) and a
// subfolder "a" holding "b".
std::string makeBusyFolder(const std::string& top, int depth) {
  std::string folder = top;
  for (int i = 0; i < depth; ++i) folder += "/d" + std::to_string(i);
  makeDirs(folder + "/a/b");
  writeFile(folder + "/a/b/f", "x");
  for (int i = 0; i < 3000; ++i) writeFile(folder + "/f" + std::to_string(i), "x");
  return folder;
}

// The removal in a child with few descriptors, so that below a few levels
// it walks one subtree on one thread; `change` runs in another thread once
// the removal unlinks the first file of `folder` (its listing is read by
// then). 0 when it removed the tree, 1 when it failed.
int removedUnderLimit(const std::string& path, const std::string& folder, const std::function<void()>& change) {
  return testing_support::exitStatusInChild([&] {
    rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
    int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_DELETE) < 0) return 3;
    std::thread changer([&] {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 30000) != 1) return;  // the removal never got there
      alignas(inotify_event) char events[4096];
      (void)!::read(watch, events, sizeof events);
      change();
    });
    bool removed = pf::fileManager::removeItemAtPath(path, nullptr);
    changer.join();
    ::close(watch);
    return removed ? 0 : 1;
  });
}

// A subfolder swapped for a link to another folder after its folder was
// listed: the removal meets the link where it expects the folder and
// unlinks it, near the top and deep down alike.
TEST(TreeRemoval, FollowsNoLinkPutInPlaceOfAListedFolder) {
  for (int depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    makeFolders(dir / "victim", 2);
    const auto victimBefore = snapshotTree(dir / "victim");
    std::string folder = makeBusyFolder(dir / "Old.app", depth);
    int status = removedUnderLimit(dir / "Old.app", folder, [&] {
      ::rename((folder + "/a").c_str(), (folder + "/a.moved").c_str());
      ::symlink((dir / "victim").c_str(), (folder + "/a").c_str());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(treeDifference(victimBefore, snapshotTree(dir / "victim")), "");
    EXPECT_FALSE(testing_support::exists(dir / "Old.app"));
  }
}

// A folder moved out of the tree while the deep walk is inside it: the way
// back up no longer leads to the folders it came down through, and the
// removal stops rather than go on in the folders above the one the folder
// was moved into.
TEST(TreeRemoval, StopsWhereAFolderWasMovedOutOfTheTree) {
  TempDir dir;
  std::string folder = makeBusyFolder(dir / "Old.app", 8);
  std::string name = folder.substr(folder.find_last_of('/') + 1);
  makeDirs(folder + "/../sibling/x");
  writeFile(folder + "/../sibling/x/f", "tree");
  // Where it goes, each level holds something, and a folder with the name
  // of the one beside it in the tree.
  std::string away = dir / "outside/a/b/c";
  for (std::string level = away; level.size() >= (dir / "outside").size(); level.erase(level.find_last_of('/'))) {
    writeFile(level + "/keep", level);
    writeFile(level + "/sibling/x/f", "outside");
  }
  const auto outsideBefore = snapshotTree(dir / "outside");
  int status =
      removedUnderLimit(dir / "Old.app", folder, [&] { ::rename(folder.c_str(), (away + "/" + name).c_str()); });
  EXPECT_EQ(status, 1) << "0: the removal reported the tree gone";
  testing_support::removeTree(away + "/" + name);
  EXPECT_EQ(treeDifference(outsideBefore, snapshotTree(dir / "outside")), "");
}

// A path whose last component is "." or ".." names the folder it lies in, or
// the one above: nothing is removed, and the removal fails.
TEST(TreeRemoval, RefusesDotAndDotDot) {
  TempDir dir;
  makeFolders(dir / "keep/inner", 2);
  const auto before = snapshotTree(dir / "keep");
  for (const char* rel : {"keep/.", "keep/inner/..", "keep/./", "keep/inner/../"}) {
    SCOPED_TRACE(rel);
    pf::Ref<pf::Object> error;
    EXPECT_FALSE(pf::fileManager::removeItemAtPath(dir / rel, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(treeDifference(before, snapshotTree(dir / "keep")), "");
  }
}

// What is a link when the removal meets it goes as a link, at the top and
// deep inside; what it leads to stays.
TEST(TreeRemoval, LinksGoAsLinks) {
  TempDir dir;
  makeFolders(dir / "victim", 2);
  const auto victimBefore = snapshotTree(dir / "victim");
  makeFolders(dir / "Old.app", 8);
  for (const char* at : {"Old.app/b3/c/toVictim", "Old.app/toVictim", "link"})
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / at).c_str()), 0) << at;
  EXPECT_TRUE(pf::fileManager::removeItemAtPath(dir / "Old.app", nullptr));
  EXPECT_TRUE(pf::fileManager::removeItemAtPath(dir / "link", nullptr));
  EXPECT_FALSE(testing_support::exists(dir / "Old.app"));
  EXPECT_FALSE(testing_support::exists(dir / "link"));
  EXPECT_EQ(treeDifference(victimBefore, snapshotTree(dir / "victim")), "");
}

// Removing an item takes writing and searching the folder that holds it,
// not reading it: a folder others may drop things into but not list.
TEST(TreeRemoval, FromAFolderThatMayNotBeListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to remove as someone else";
  constexpr uid_t kUser = 4345;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  makeFolders(dir / "drop/Old.app", 3);
  writeFile(dir / "drop/file", "f");
  for (auto& e : std::filesystem::recursive_directory_iterator(dir / "drop"))
    ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUser), 0) << e.path();
  ASSERT_EQ(::chmod((dir / "drop").c_str(), 0333), 0);
  EXPECT_EQ(testing_support::exitStatusInChild([&] {
              return !testing_support::becomeUser(kUser)                                 ? 2
                     : !pf::fileManager::removeItemAtPath(dir / "drop/Old.app", nullptr) ? 3
                     : !pf::fileManager::removeItemAtPath(dir / "drop/file", nullptr)    ? 4
                                                                                         : 0;
            }),
            0);
  EXPECT_FALSE(testing_support::exists(dir / "drop/Old.app"));
  EXPECT_FALSE(testing_support::exists(dir / "drop/file"));
}

}  // namespace
