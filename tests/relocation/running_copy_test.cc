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

class RunningCopy : public ::testing::Test {
 protected:
  void TearDown() override { standin::setAppKitVersionNumber(std::nullopt); }
};

// The process-list method on Linux's own ps, whose command column is the
// process's name: shells that rename themselves (up to 15 bytes) stand for
// executables at those paths. A tag of this process keeps the names apart
// from anything else on the machine.
class ProcessList : public RunningCopy {
 protected:
  void SetUp() override {
    if (::access("/bin/ps", X_OK) != 0) GTEST_SKIP() << "no /bin/ps on this machine (Debian package procps)";
    standin::setAppKitVersionNumber(949.5);
    const char* digits = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    unsigned n = static_cast<unsigned>(getpid());
    tag = {'Q', digits[n % 24], digits[n / 24 % 24]};
    for (auto name : {"/" + tag + " a'b.app/x", "/v/" + tag + "r.app/x", "/" + tag + "grep.app/x"}) {
      children.push_back(std::make_unique<Child>(
          "/bin/sh", std::vector<std::string>{"-c", "printf %s \"$0\" > /proc/$$/comm && read x", name}));
      ASSERT_TRUE(children.back()->started());
      pid_t pid = children.back()->pid();
      ASSERT_TRUE(
          testing_support::waitFor([&] { return testing_support::readFile(procFile(pid, "comm")) == name + "\n"; }, 10))
          << name;
    }
  }
  std::string tag;
  std::vector<std::unique_ptr<Child>> children;
};

TEST_F(ProcessList, ShellStatusGivesTheAnswer) {
  struct Case {
    std::string path;
    bool running;
  } cases[] = {
      {"/" + tag + " a'b.app", true},    // a space and a quote reach grep intact
      {"/" + tag + " a'b.app/", true},   // standardised first
      {"/" + tag + ".a'b.app", true},    // a full stop matches any character
      {"/" + tag + "r.app", true},       // anywhere in the line
      {"/" + tag + " a'b", false},       // a slash follows the pattern: a name's start is not enough
      {"/" + tag + "grep.app", false},   // dropped by the second grep
      {"/" + tag + "z.app", false},      // nothing matches
      {"/" + tag + " A'B.app", false},   // grep minds letter case
      {"/" + tag + " a'b.app[", false},  // the first grep fails: no line reaches the last
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ov::IsApplicationAtPathRunning(c.path), c.running);
  }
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

// The running-applications method, with a copy of a real program started
// from inside a bundle in a temporary folder.
class RunningApplications : public RunningCopy {
 protected:
  void SetUp() override {
    standin::setAppKitVersionNumber(950.0);
    t = testing_support::realPath(tmp.path());
    bundle = t + "/Tool.app";
    start(bundle + "/Contents/MacOS/Tool", tool);
  }
  void start(const std::string& exe, std::unique_ptr<Child>& child) {
    testing_support::makeDirs(std::filesystem::path(exe).parent_path());
    std::filesystem::copy_file("/bin/sleep", exe);
    child = std::make_unique<Child>(exe, std::vector<std::string>{"600"});
    ASSERT_TRUE(child->started());
    pid_t pid = child->pid();
    ASSERT_TRUE(
        testing_support::waitFor([&] { return std::filesystem::read_symlink(procFile(pid, "exe"), ec) == exe; }, 10));
  }
  TempDir tmp;
  std::string t, bundle;
  std::unique_ptr<Child> tool;
  std::error_code ec;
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
