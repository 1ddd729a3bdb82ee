#include "relocation/relaunch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/standin/journal.h"
#include "tests/support/bundles.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using testing_support::TempDir;

TEST(RelaunchWatcherCommand, Table) {
  struct Case {
    const char* name;
    int pid;
    double appKit;
    std::string destination, command;
  } cases[] = {
      {"example", 812, 2487.0, "/Applications/Some App.app",
       "(while /bin/kill -0 812 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/Applications/Some App.app'; /usr/bin/open '/Applications/Some App.app') &"},
      {"AppKit 950.0 clears recursively", 1, 950.0, "/A.app",
       "(while /bin/kill -0 1 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/A.app'; /usr/bin/open '/A.app') &"},
      {"AppKit 949.5 clears the folder alone", 1, 949.5, "/A.app",
       "(while /bin/kill -0 1 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d com.apple.quarantine "
       "'/A.app'; /usr/bin/open '/A.app') &"},
      {"single quote", 40, 2487.0, "/Applications/A'B.app",
       "(while /bin/kill -0 40 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/Applications/A'\\''B.app'; /usr/bin/open '/Applications/A'\\''B.app') &"},
      {"double quotes and spaces", 4194304, 2487.0, "/Applications/My \"Best\" App.app",
       "(while /bin/kill -0 4194304 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/Applications/My \"Best\" App.app'; /usr/bin/open '/Applications/My \"Best\" App.app') &"},
      {"shell characters stay text", 7, 2487.0, "/x/$(reboot) `id` ; & |.app",
       "(while /bin/kill -0 7 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/x/$(reboot) `id` ; & |.app'; /usr/bin/open '/x/$(reboot) `id` ; & |.app') &"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ov::RelaunchWatcherCommand(c.pid, c.appKit, c.destination), c.command);
  }
}

// The child side of the test below, in a forked copy of the test process:
// starts the watcher, lingers until its standard input closes, then ends.
[[noreturn]] void relaunchChild(int input, const std::string& journalFile, const std::string& destination) {
  ::dup2(input, 0);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, 1);
  std::vector<std::string> inherited;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("ORVANE_", 0) == 0)
      inherited.push_back(std::string(*e).substr(0, std::string(*e).find('=')));
  for (auto& name : inherited) ::unsetenv(name.c_str());
  ::setenv("ORVANE_JOURNAL", journalFile.c_str(), 1);
  ov::Relaunch(destination);
  standin::record("child started the watcher");
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  standin::record("child ends");
  std::_Exit(0);
}

size_t indexOf(const std::vector<standin::Call>& journal, const std::string& name) {
  auto it = std::find_if(journal.begin(), journal.end(), [&](auto& c) { return c.name == name; });
  return it == journal.end() ? journal.size() : static_cast<size_t>(it - journal.begin());
}

bool quarantined(const std::string& path) {
  return ::getxattr(path.c_str(), "user.com.apple.quarantine", nullptr, 0) >= 0;
}

// A process starts the watcher and ends; the quarantine attribute goes and
// the bundle opens only once that process is gone, not merely exited: a
// zombie still answers kill -0.
TEST(Relaunch, WatcherActsOnlyAfterTheProcessHasGone) {
  TempDir dir;
  std::string bundle = dir / "Some \"App\" it's.app";
  std::string exe = testing_support::makeBundle(bundle, "com.example.relaunch", "/bin/true");
  for (auto& p : {bundle, exe}) ASSERT_EQ(::setxattr(p.c_str(), "user.com.apple.quarantine", "0081;1", 6, 0), 0);
  std::string journalFile = dir / "journal";

  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(in[1]);
    relaunchChild(in[0], journalFile, bundle);
  }
  ::close(in[0]);

  auto journal = [&] { return standin::readJournalFile(journalFile); };
  // One read: the journal may grow between two.
  auto has = [&](const char* name) {
    auto calls = journal();
    return indexOf(calls, name) < calls.size();
  };
  ASSERT_TRUE(testing_support::waitFor([&] { return has("child started the watcher"); }, 20));
  // While the process lives, and while it is an unreaped zombie, the
  // watcher only polls: a few of its 0.1 s rounds each.
  auto rounds = [] { std::this_thread::sleep_for(std::chrono::milliseconds(350)); };
  rounds();
  EXPECT_FALSE(has("xattr"));
  ::close(in[1]);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  rounds();
  EXPECT_FALSE(has("xattr"));
  EXPECT_FALSE(has("open"));
  EXPECT_TRUE(quarantined(bundle));

  ::setenv("ORVANE_JOURNAL", journalFile.c_str(), 1);
  standin::record("child reaped");
  ::unsetenv("ORVANE_JOURNAL");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(testing_support::waitFor([&] { return has("open launched"); }, 20)) << journalFile;
  auto calls = journal();
  size_t launch = indexOf(calls, "launch"), ends = indexOf(calls, "child ends"),
         reaped = indexOf(calls, "child reaped"), xattr = indexOf(calls, "xattr"), open = indexOf(calls, "open");
  ASSERT_LT(launch, calls.size());
  EXPECT_EQ(calls[launch].args[0], "/bin/sh");
  EXPECT_EQ(calls[launch].args[1], "-c");
  EXPECT_EQ(calls[launch].args[2], ov::RelaunchWatcherCommand(child, 2487.0, bundle));
  EXPECT_LT(launch, ends);
  EXPECT_LT(ends, reaped);
  EXPECT_LT(reaped, xattr);
  EXPECT_LT(xattr, open);
  ASSERT_LT(open, calls.size());
  EXPECT_EQ(calls[xattr].args, (std::vector<std::string>{"-d", "-r", "com.apple.quarantine", bundle}));
  EXPECT_EQ(calls[open].args, (std::vector<std::string>{bundle}));
  size_t launched = indexOf(calls, "open launched");
  ASSERT_LT(launched, calls.size());
  ASSERT_FALSE(calls[launched].args.empty());
  EXPECT_EQ(calls[launched].args[0], exe);
  EXPECT_FALSE(quarantined(bundle));
  EXPECT_FALSE(quarantined(exe));
}

}  // namespace
