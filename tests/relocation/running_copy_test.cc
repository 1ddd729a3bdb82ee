// Whether a copy runs from a bundle path: real processes, both methods.
#include "relocation/running_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/standin/journal.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Child;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string procFile(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

TEST(ProcessListCommandLine, QuotesThePathAndAppendsASlash) {
  struct Case {
    std::string path, line;
  } cases[] = {
      {"/Applications/Some App.app",
       "/bin/ps ax -o comm | /usr/bin/grep '/Applications/Some App.app'/ | /usr/bin/grep -v grep >/dev/null"},
      {"/Applications/It's.app",
       "/bin/ps ax -o comm | /usr/bin/grep '/Applications/It'\\''s.app'/ | /usr/bin/grep -v grep >/dev/null"},
      {"/Applications/$(touch x) `y` \"z\".app",
       "/bin/ps ax -o comm | /usr/bin/grep '/Applications/$(touch x) `y` \"z\".app'/ | /usr/bin/grep -v grep "
       ">/dev/null"},
      {"/Applications/%@.app",
       "/bin/ps ax -o comm | /usr/bin/grep '/Applications/%@.app'/ | /usr/bin/grep -v grep >/dev/null"},
      {"", "/bin/ps ax -o comm | /usr/bin/grep ''/ | /usr/bin/grep -v grep >/dev/null"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ov::ProcessListCommandLine(c.path), c.line);
  }
}

// Copies of a real program started from inside bundles in a temporary
// folder; each one is killed and reaped at the end.
class RunningCopy : public ::testing::Test {
 protected:
  void TearDown() override { standin::setAppKitVersionNumber(std::nullopt); }
  void start(const std::string& exe, std::unique_ptr<Child>& child) {
    testing_support::makeDirs(std::filesystem::path(exe).parent_path());
    std::filesystem::copy_file("/bin/sleep", exe);
    child = std::make_unique<Child>(exe, std::vector<std::string>{"600"});
    ASSERT_TRUE(child->started());
    pid_t pid = child->pid();
    ASSERT_TRUE(
        testing_support::waitFor([&] { return std::filesystem::read_symlink(procFile(pid, "exe"), ec) == exe; }, 10))
        << exe;
  }
  TempDir tmp;
  std::string t = testing_support::realPath(tmp.path());
  std::error_code ec;
};

// The process-list method through the shell, ps and grep: the stand-in's ps
// lists executables' paths as macOS's does.
class ProcessList : public RunningCopy {
 protected:
  void SetUp() override {
    standin::setAppKitVersionNumber(949.5);
    start(t + "/Some App's.app/Contents/MacOS/Some App", quoted);
    start(t + "/Volumes/Backup" + t + "/Tool.app/Contents/MacOS/Tool", backup);
    start(t + "/grepper.app/Contents/MacOS/grepper", grepper);
  }
  std::unique_ptr<Child> quoted, backup, grepper;
};

TEST_F(ProcessList, ShellStatusGivesTheAnswer) {
  struct Case {
    std::string path;
    bool running;
  } cases[] = {
      {t + "/Some App's.app", true},    // a space and a quote reach grep intact
      {t + "/Some App's.app/", true},   // standardised first
      {t + "/Some.App's.app", true},    // a full stop matches any character
      {t + "/Tool.app", true},          // anywhere in the line: the copy under Volumes/Backup
      {t + "/Some App's", false},       // a slash follows the pattern: a name's start is not enough
      {t + "/grepper.app", false},      // dropped by the second grep
      {t + "/Other.app", false},        // nothing matches
      {t + "/some app's.app", false},   // grep minds letter case
      {t + "/Some App's.app[", false},  // the first grep fails: no line reaches the last
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ov::IsApplicationAtPathRunning(c.path), c.running);
  }
}

TEST_F(ProcessList, AskedAtTheMomentOfTheCall) {
  EXPECT_TRUE(ov::IsApplicationAtPathRunning(t + "/Some App's.app"));
  quoted->stop();
  EXPECT_FALSE(ov::IsApplicationAtPathRunning(t + "/Some App's.app"));
}

TEST_F(ProcessList, RunsThePipelineThroughTheShell) {
  ScopedEnv home("HOME", "/Users/u");
  standin::clearJournal();
  EXPECT_FALSE(ov::IsApplicationAtPathRunning("~/Apps/../Applications//It's Mine.app/"));
  EXPECT_EQ(standin::calls("launch"),
            (std::vector<standin::Call>{
                {"launch",
                 {"/bin/sh", "-c",
                  "/bin/ps ax -o comm | /usr/bin/grep '/Users/u/Applications/It'\\''s Mine.app'/ | /usr/bin/grep -v "
                  "grep >/dev/null"}}}));
  EXPECT_TRUE(standin::calls("NSWorkspace runningApplications").empty());
}

// The running-applications method.
class RunningApplications : public RunningCopy {
 protected:
  void SetUp() override {
    standin::setAppKitVersionNumber(950.0);
    bundle = t + "/Tool.app";
    start(bundle + "/Contents/MacOS/Tool", tool);
  }
  std::string bundle;
  std::unique_ptr<Child> tool;
};

TEST_F(RunningApplications, FindsTheBundleHoweverThePathIsWritten) {
  ScopedEnv home("HOME", t + "/home");
  std::string relativeToHome = "~/../Tool.app";
  struct Case {
    std::string path;
    bool running;
  } cases[] = {
      {bundle, true},
      {bundle + "/", true},
      {t + "//Tool.app", true},
      {t + "/./Tool.app", true},
      {t + "/sub/../Tool.app", true},
      {relativeToHome, true},
      {t + "/tool.app", false},  // letter case counts
      {t + "/Tool.app/Contents", false},
      {t + "/Other.app", false},
      {t, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ov::IsApplicationAtPathRunning(c.path), c.running);
  }
}

TEST_F(RunningApplications, AskedAtTheMomentOfTheCall) {
  standin::clearJournal();
  EXPECT_TRUE(ov::IsApplicationAtPathRunning(bundle));
  EXPECT_EQ(standin::calls("NSWorkspace runningApplications").size(), 1u);
  EXPECT_TRUE(standin::calls("launch").empty());
  tool->stop();
  EXPECT_FALSE(ov::IsApplicationAtPathRunning(bundle));
}

// An application's bundle is the innermost one around its executable.
TEST_F(RunningApplications, HelperInsideASuiteIsItsOwnApplication) {
  std::unique_ptr<Child> helper;
  start(t + "/Suite.app/Contents/Helpers/Helper.app/Contents/MacOS/Helper", helper);
  EXPECT_TRUE(ov::IsApplicationAtPathRunning(t + "/Suite.app/Contents/Helpers/Helper.app"));
  EXPECT_FALSE(ov::IsApplicationAtPathRunning(t + "/Suite.app"));
}

}  // namespace
