// The process ends cleanly while other host threads are inside exports:
// exit() runs static destructors, so nothing those threads use may go.
#include <gtest/gtest.h>

#include <string>

#include "platform/standin/journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

TEST(ExitWithThreads, RelaunchWhileFourThreadsCallExportsEndsWithStatusZero) {
  TempDir dir;
  for (bool journalFile : {false, true}) {
    for (int run = 0; run < 10; ++run) {
      SCOPED_TRACE((journalFile ? "journal file, run " : "run ") + std::to_string(run));
      std::string journal = dir / ("journal" + std::to_string(run));
      auto r = testing_support::run(
          buildPath("bin/busy_host"), {buildPath("lib/liborvane.so"), "4", dir / "Missing.app"},
          {{"HOME", dir / "home"}, {"ORVANE_JOURNAL", journalFile ? journal : ""}, {"ORVANE_FINDER_SELECTION", ""}});
      EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal << "\n"
                               << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
      if (!journalFile) continue;
      bool exited = false;
      for (auto& c : standin::readJournalFile(journal))
        exited = exited || (c.name == "exit" && c.args == std::vector<std::string>{"0"});
      EXPECT_TRUE(exited);
    }
  }
}

TEST(ExitWithThreads, SuccessfulMoveWhileFourThreadsCallExportsEndsWithStatusZero) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Sandbox box;
    std::string source = box.downloads() + "/" + Sandbox::kBundleName;
    std::string target = box.applications() + "/" + Sandbox::kBundleName;
    box.makeHostBundle(source);
    // Output to files and the host reaped at its end: the relaunch watcher
    // waits for it to be gone and outlives it.
    HostProcess host(
        box, buildPath("bin/busy_host"), {buildPath("lib/liborvane.so"), "4", "--move"},
        box.environment(
            {{"ORVANE_MAIN_BUNDLE", source}, {"ORVANE_ALERT_ANSWERS", "move"}, {"ORVANE_FINDER_SELECTION", ""}}),
        false);
    auto r = host.wait(60);
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal << "\n"
                             << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    EXPECT_TRUE(exists(target + "/Contents/Info.plist"));
    // The copy relaunches from its new place before the sandbox goes.
    EXPECT_TRUE(box.waitForRecord("host running from", target));
  }
}

}  // namespace
