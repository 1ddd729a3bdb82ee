// The file manager's removal against a tree that changes under it: a
// subfolder swapped for a symbolic link to another folder, again and again,
// must never cost that other folder a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_manager.h"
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

TEST(TreeRemoval, FollowsNoLinkSwappedInDuringTheRemoval) {
  constexpr int kFolders = 160;
  TempDir dir;
  const std::string victim = dir / "victim";
  makeFolders(victim, kFolders);
  writeFile(victim + "/keep", "mine");
  const auto victimBefore = snapshotTree(victim);

  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::string tree = dir / ("tree" + std::to_string(round));
    const std::string a = tree + "/a", real = tree + "/a.real";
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

}  // namespace
