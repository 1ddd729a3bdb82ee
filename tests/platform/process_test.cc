#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standin/journal.h"
#include "platform/standin/programs.h"
#include "tests/support/test_support.h"

namespace {

using pf::Task;
using pf::TaskStatus;
using End = TaskStatus::End;

TEST(Task, EndsAreToldApart) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "plain", "#!/bin/sh\n", 0644);
  testing_support::writeFile(dir / "garbage",
                             "\x7f"
                             "ELF not really",
                             0755);
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    End end;
    int code;
  } cases[] = {
      {"success", "/bin/true", {}, End::Exited, 0},
      {"non-zero exit", "/bin/sh", {"-c", "exit 3"}, End::Exited, 3},
      {"signal", "/bin/sh", {"-c", "kill -TERM $$"}, End::Signaled, SIGTERM},
      {"missing program", "/nonexistent/program", {}, End::NotStarted, ENOENT},
      {"not executable", dir / "plain", {}, End::NotStarted, EACCES},
      {"not a program", dir / "garbage", {}, End::NotStarted, ENOEXEC},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = Task::launch(c.path, c.args);
    EXPECT_EQ(task.started(), c.end != End::NotStarted);
    auto status = task.waitUntilExit();
    EXPECT_EQ(status.end, c.end);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.succeeded(), c.end == End::Exited && c.code == 0);
    // A second wait answers the same.
    EXPECT_EQ(task.waitUntilExit().code, c.code);
  }
}

TEST(Task, ArgumentsArriveUnchangedWithoutAShell) {
  std::vector<std::string> args = {"", "two words", "it's", "\"q\"", "$HOME", "`x`", "a\nb", "*"};
  auto task = Task::launch(
      "/usr/bin/printf",
      [&] {
        std::vector<std::string> a{"%s\\0"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
      }(),
      Task::Output::Capture);
  std::string out = task.readOutputToEnd();
  EXPECT_TRUE(task.waitUntilExit().succeeded());
  std::string expected;
  for (auto& a : args) expected += a + '\0';
  EXPECT_EQ(out, expected);
}

// More than a pipe holds: the output must be drained before the wait.
TEST(Task, LargeOutputIsReadWhole) {
  auto task = Task::launch("/bin/sh", {"-c", "head -c 3000000 /dev/zero"}, Task::Output::Capture);
  EXPECT_EQ(task.readOutputToEnd().size(), 3000000u);
  EXPECT_TRUE(task.waitUntilExit().succeeded());
}

TEST(Task, OutputIsNotCapturedUnlessAsked) {
  auto task = Task::launch("/bin/true", {});
  EXPECT_EQ(task.readOutputToEnd(), "");
  EXPECT_TRUE(task.waitUntilExit().succeeded());
}

// A program the library starts, and the background work it leaves behind
// after the host ends (the disk-image detach, the relaunch watcher), holds
// none of the host's other descriptors: one open on the image's volume
// would keep the detach from unmounting it. Standard input, output and
// error are still the host's (output the pipe, when captured).
TEST(Task, ProgramsHoldOnlyTheStandardDescriptors) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "on-the-volume", "x");
  // As a host may hold a file: open, not marked close-on-exec.
  int opened = ::open((dir / "on-the-volume").c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  int held = ::fcntl(opened, F_DUPFD, 50);
  ::close(opened);
  ASSERT_GE(held, 50);
  ASSERT_EQ(::fcntl(held, F_GETFD) & FD_CLOEXEC, 0);
  auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  for (auto output : {Task::Output::Inherit, Task::Output::Capture}) {
    SCOPED_TRACE(output == Task::Output::Capture ? "captured" : "inherited");
    std::string report = dir / "open-in-child";
    std::string probe = "r=''; for fd in 0 1 2 " + std::to_string(held) +
                        "; do [ -e /proc/$$/fd/$fd ] && r=\"$r$fd \"; done; printf '%s' \"$r\" > '" + report + "'";
    auto task = Task::launch("/bin/sh", {"-c", probe}, output);
    task.readOutputToEnd();
    ASSERT_TRUE(task.waitUntilExit().succeeded());
    std::string expected;
    if (isOpen(0)) expected += "0 ";
    if (output == Task::Output::Capture || isOpen(1)) expected += "1 ";
    if (isOpen(2)) expected += "2 ";
    EXPECT_EQ(testing_support::readFile(report), expected);
  }
  ::close(held);
}

// Standard input, output and error reach the program as the host has them,
// whatever their close-on-exec mark (as on macOS, where each one the host
// has open is passed on), and one the host has closed stays closed: the
// capture pipe, which may then take that number in the host, is never
// handed over in its place. Every mix of the three is tried: o open,
// c open and close-on-exec, x closed.
TEST(Task, StandardDescriptorsReachTheProgramAsTheHostHasThem) {
  testing_support::TempDir dir;
  const std::string targets[] = {"/dev/null", dir / "host-stdout", dir / "host-stderr"};
  const std::string report = dir / "seen";
  // The shell's own descriptors, looked at from a subshell so that the
  // report's redirection does not change them.
  const std::string probe = "(for fd in 0 1 2; do printf '%s=' $fd; readlink /proc/$$/fd/$fd || echo -; done) > '" +
                            report + "' 2>/dev/null; printf out";
  for (const char* output : {"inherited", "captured"}) {
    bool captured = std::string(output) == "captured";
    for (int mix = 0; mix < 27; ++mix) {
      std::string states;
      for (int k = 0, m = mix; k < 3; ++k, m /= 3) states += "ocx"[m % 3];
      SCOPED_TRACE(std::string(output) + ", host descriptors 0 1 2: " + states);
      ::unlink(report.c_str());
      int status = testing_support::exitStatusInChild([&] {
        for (int k = 0; k < 3; ++k) {
          if (states[k] == 'x') {
            ::close(k);
            continue;
          }
          int fd = ::open(targets[k].c_str(), k == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || (fd != k && ::dup2(fd, k) != k)) return 10;
          if (fd != k) ::close(fd);
          if (::fcntl(k, F_SETFD, states[k] == 'c' ? FD_CLOEXEC : 0) != 0) return 11;
        }
        auto task = Task::launch("/bin/sh", {"-c", probe}, captured ? Task::Output::Capture : Task::Output::Inherit);
        std::string out = task.readOutputToEnd();
        task.waitUntilExit();
        return captured && out != "out" ? 12 : 0;
      });
      EXPECT_EQ(status, 0) << "10, 11: set-up failed; 12: output not captured";
      std::string expected;
      for (int k = 0; k < 3; ++k) {
        std::string seen = k == 1 && captured ? "pipe" : states[k] == 'x' ? "-" : targets[k];
        expected += std::to_string(k) + "=" + seen + "\n";
      }
      std::string seen = testing_support::readFile(report).value_or("(no report)");
      auto pipe = seen.find("pipe:[");
      if (pipe != std::string::npos) seen.erase(pipe + 4, seen.find(']', pipe) - pipe - 3);
      EXPECT_EQ(seen, expected);
    }
  }
}

TEST(Task, JournalKeepsTheCommandLineAsBuilt) {
  standin::clearJournal();
  Task::launch("/bin/sh", {"-c", "/usr/bin/open '/x y'/Z.app; true"}).waitUntilExit();
  auto launches = standin::calls("launch");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"/bin/sh", "-c", "/usr/bin/open '/x y'/Z.app; true"}));
}

TEST(StandinPrograms, MacOnlyProgramsMapOutsideQuotesOnly) {
  auto word = [](const std::string& program) { return "'" + program + "'"; };
  std::string open = word(standin::programFor("/usr/bin/open"));
  std::string hdiutil = word(standin::programFor("/usr/bin/hdiutil"));
  EXPECT_NE(standin::programFor("/usr/bin/open"), "/usr/bin/open");
  EXPECT_EQ(standin::programFor("/bin/sh"), "/bin/sh");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/usr/bin/open '/A.app'", open + " '/A.app'"},
      {"(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/loop0') &",
       "(/bin/sleep 5 && " + hdiutil + " detach '/dev/loop0') &"},
      {"/bin/echo '/usr/bin/open x'", "/bin/echo '/usr/bin/open x'"},
      {"/usr/bin/openx", "/usr/bin/openx"},
      {"x/usr/bin/open", "x/usr/bin/open"},
      {"/bin/ps ax -o comm | /usr/bin/grep '/bin/ps'/ | /usr/bin/grep -v grep",
       word(standin::programFor("/bin/ps")) + " ax -o comm | /usr/bin/grep '/bin/ps'/ | /usr/bin/grep -v grep"},
      {"/usr/bin/xattr 'it'\\''s'; /usr/bin/open 'it'\\''s'",
       word(standin::programFor("/usr/bin/xattr")) + " 'it'\\''s'; " + open + " 'it'\\''s'"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(standin::mapShellCommand(c.in), c.out);
  }
}

// A bundle's own folder may hold spaces and quotes: the mapped program must
// still run as one word.
TEST(StandinPrograms, MappedProgramsRunFromAnAwkwardFolder) {
  testing_support::TempDir dir;
  std::string bin = dir / "My App's \"bin\"";
  testing_support::writeFile(bin + "/open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/../opened\"\n", 0755);
  setenv("ORVANE_STANDIN_BIN", bin.c_str(), 1);
  auto status = Task::launch("/bin/sh", {"-c", "/usr/bin/open 'a b'"}).waitUntilExit();
  unsetenv("ORVANE_STANDIN_BIN");
  EXPECT_TRUE(status.succeeded());
  EXPECT_EQ(testing_support::readFile(dir / "opened"), "a b");
}

}  // namespace
