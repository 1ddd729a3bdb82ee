#include "relocation/privileged_install.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "tests/support/file_system.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using testing_support::exists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

class AuthorizedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::ForgetPrivilegedExecutionLookup();
    standin::setAuthorizationAnswer("grant");
    standin::setPrivilegedExecution("");
    writeFile(dir / "Src.app/Contents/Info.plist", "new");
    writeFile(dir / "Src.app/Contents/MacOS/Src", "#!/bin/sh\n", 0755);
    writeFile(dir / "Applications/Src.app/Contents/Info.plist", "old");
    writeFile(dir / "Applications/Src.app/Contents/Stale", "stale");
    source = dir / "Src.app";
    destination = dir / "Applications/Src.app";
    std::string pid = std::to_string(::getpid());
    staged = dir / ("Applications/.Src.app.new-" + pid);
    aside = dir / ("Applications/.Src.app.old-" + pid);
    standin::clearJournal();
  }
  void TearDown() override {
    testing_support::clearImmutableTree(dir.path());
    standin::setAuthorizationAnswer(std::nullopt);
    standin::setPrivilegedExecution(std::nullopt);
  }

  static size_t count(const char* name) { return standin::calls(name).size(); }
  // Each privileged tool, with its arguments: each runs under the same
  // reporting shell, with a communications pipe.
  static std::vector<std::vector<std::string>> executions() {
    std::vector<std::vector<std::string>> out;
    std::optional<std::string> script;
    for (auto& c : standin::calls("AuthorizationExecuteWithPrivileges")) {
      auto args = c.args;
      EXPECT_EQ(args.back(), "pipe");
      EXPECT_EQ(args[args.size() - 2], "options=0");
      args.resize(args.size() - 2);
      if (args.size() < 6 || args[0] != "/bin/sh" || args[1] != "-p" || args[2] != "-c" || args[4] != "sh") {
        ADD_FAILURE() << "not run under the reporting shell: " << testing::PrintToString(args);
        continue;
      }
      if (script) {
        EXPECT_EQ(args[3], *script);
      }
      script = args[3];
      out.emplace_back(args.begin() + 5, args.end());
    }
    return out;
  }

  // What the Applications folder holds.
  std::vector<std::string> applications() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir / "Applications")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  std::string source, destination, staged, aside;
};

TEST_F(AuthorizedInstall, CopiesBesideThenRenamesIntoPlaceThroughRealCpMvAndRm) {
  bool canceled = true;
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, &canceled));
  EXPECT_FALSE(canceled);
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
  EXPECT_FALSE(exists(destination + "/Contents/Stale"));

  auto create = standin::calls("AuthorizationCreate");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].args, (std::vector<std::string>{"(null)", "(null)", "0"}));
  auto rights = standin::calls("AuthorizationCopyRights");
  ASSERT_EQ(rights.size(), 1u);
  EXPECT_EQ(rights[0].args, (std::vector<std::string>{"system.privilege.admin", "(null)", "19"}));
  auto lookups = standin::calls("dlsym");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].args, (std::vector<std::string>{"RTLD_DEFAULT", "AuthorizationExecuteWithPrivileges"}));
  EXPECT_EQ(executions(), (std::vector<std::vector<std::string>>{{"/bin/cp", "-pR", source, staged},
                                                                 {"/bin/mv", destination, aside},
                                                                 {"/bin/mv", staged, destination},
                                                                 {"/bin/rm", "-rf", aside}}));
  EXPECT_EQ(applications(), std::vector<std::string>{"Src.app"});
  // Each tool's shell was a child of this process, reaped by its own id
  // after the tool had ended.
  auto children = standin::calls("privileged child");
  auto waits = standin::calls("waitpid");
  ASSERT_EQ(children.size(), 4u);
  ASSERT_EQ(waits.size(), 4u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(waits[i].args, (std::vector<std::string>{children[i].args[0], children[i].args[0], "0"}));
  auto frees = standin::calls("AuthorizationFree");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].args, (std::vector<std::string>{"0"}));
  EXPECT_EQ(standin::liveAuthorizations(), 0);
}

// Every way to fail, with what it leaves: the flag, how many references
// were made and freed, which tools ran, and the old copy in its place with
// nothing beside it.
TEST_F(AuthorizedInstall, FailuresTellCancelApartFreeOnceAndKeepTheOldCopy) {
  using Tools = std::vector<std::string>;
  const Tools copyThenDiscard = {"/bin/cp", "/bin/rm"};
  const Tools asideFails = {"/bin/cp", "/bin/mv", "/bin/rm"};
  const Tools inFails = {"/bin/cp", "/bin/mv", "/bin/mv", "/bin/mv", "/bin/rm"};
  struct Case {
    const char* name;
    std::string source, destination;
    const char* answer;
    const char* execution;
    bool canceled;
    size_t creates;
    Tools tools;  // the privileged tools run, in order
  } cases[] = {
      {"extension in capitals", source, dir / "Applications/Src.APP", "grant", "", false, 0, {}},
      {"no extension", source, dir / "Applications/Src", "grant", "", false, 0, {}},
      {"empty source", "", destination, "grant", "", false, 0, {}},
      {"blank source", " \t \xC2\xA0\xE3\x80\x80", destination, "grant", "", false, 0, {}},
      {"creation fails", source, destination, "fail-create", "", false, 1, {}},
      {"canceled", source, destination, "cancel", "", true, 1, {}},
      {"denied", source, destination, "deny", "", false, 1, {}},
      {"unscripted dialog", source, destination, "", "", false, 1, {}},
      {"no privileged execution", source, destination, "grant", "missing", false, 1, {}},
      {"copy not started", source, destination, "grant", "fail:/bin/cp", false, 1, {"/bin/cp"}},
      {"started, but nothing reports", source, destination, "grant", "no-child:/bin/cp", false, 1, copyThenDiscard},
      {"copy killed", source, destination, "grant", "signal:/bin/cp", false, 1, copyThenDiscard},
      {"copy exits 1", dir / "Missing.app", destination, "grant", "", false, 1, copyThenDiscard},
      {"old copy not moved aside", source, destination, "grant", "fail:/bin/mv", false, 1, asideFails},
      {"moving the old copy aside killed", source, destination, "grant", "signal:/bin/mv#1", false, 1, asideFails},
      {"new copy not moved in", source, destination, "grant", "fail:/bin/mv#2", false, 1, inFails},
      {"moving the new copy in killed", source, destination, "grant", "signal:/bin/mv#2", false, 1, inFails},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ov::ForgetPrivilegedExecutionLookup();
    standin::setAuthorizationAnswer(*c.answer ? std::optional<std::string>(c.answer) : std::nullopt);
    // Without a flag, and with one that starts out YES.
    for (bool withFlag : {false, true}) {
      standin::setPrivilegedExecution(c.execution);
      standin::clearJournal();
      bool canceled = true;
      EXPECT_FALSE(ov::AuthorizedInstall(c.source, c.destination, withFlag ? &canceled : nullptr));
      EXPECT_EQ(canceled, withFlag ? c.canceled : true);
      size_t creates = count("AuthorizationCreate");
      EXPECT_EQ(creates, c.creates);
      // Freed exactly once when one was made, never when creation failed.
      bool made = creates == 1 && std::string(c.answer) != "fail-create";
      EXPECT_EQ(count("AuthorizationFree"), made ? 1u : 0u);
      EXPECT_EQ(standin::liveAuthorizations(), 0);
      Tools tools;
      for (auto& e : executions()) tools.push_back(e.at(0));
      EXPECT_EQ(tools, c.tools);
      EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "old");
      EXPECT_EQ(readFile(destination + "/Contents/Stale"), "stale");
      EXPECT_EQ(applications(), std::vector<std::string>{"Src.app"});
    }
  }
}

// Where the destination stood nothing, the copy simply takes its name.
TEST_F(AuthorizedInstall, WithoutAnOldCopyTheNewOneIsRenamedIn) {
  std::filesystem::remove_all(destination);
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_EQ(executions(), (std::vector<std::vector<std::string>>{{"/bin/cp", "-pR", source, staged},
                                                                 {"/bin/mv", staged, destination}}));
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
  EXPECT_EQ(applications(), std::vector<std::string>{"Src.app"});
}

// A move that acted but whose exit code never came is a failed move: the
// old copy ends in its place, whole, and is never moved into the new one.
TEST_F(AuthorizedInstall, AMoveKilledAfterItActedLeavesTheOldCopyWhole) {
  struct Case {
    const char* name;
    const char* execution;
    const char* atDestination;  // whose Info.plist stands there after
  } cases[] = {
      {"the old copy moved aside", "killed-after:/bin/mv#1", "old"},
      {"the new copy moved in", "killed-after:/bin/mv#2", "new"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "Applications");
    writeFile(destination + "/Contents/Info.plist", "old");
    writeFile(destination + "/Contents/Stale", "stale");
    standin::setPrivilegedExecution(c.execution);
    EXPECT_FALSE(ov::AuthorizedInstall(source, destination, nullptr));
    EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), c.atDestination);
    EXPECT_FALSE(exists(destination + "/" + std::filesystem::path(aside).filename().string()));
    EXPECT_FALSE(exists(staged));
    // The old copy, whole, at its place or aside.
    std::string old = readFile(destination + "/Contents/Info.plist") == "old" ? destination : aside;
    EXPECT_EQ(readFile(old + "/Contents/Info.plist"), "old");
    EXPECT_EQ(readFile(old + "/Contents/Stale"), "stale");
  }
}

// A host's SIGCHLD handler that reaps every child that has ended, as
// hosts with children of their own do.
void ReapEveryChild(int) {
  int saved = errno;
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// The host's own children stay its own: one that has ended keeps its status
// for the host, and a host that ignores SIGCHLD or reaps every child itself
// still gets the install and a true answer.
TEST_F(AuthorizedInstall, TheHostsOwnChildrenAreNotTakenForTheTools) {
  struct Case {
    const char* name;
    int hostChildCode;  // -1: no child of the host's own
    void (*onChild)(int);
  } cases[] = {
      {"an ended child of the host's that exited 0", 0, SIG_DFL},
      {"an ended child of the host's that exited 7", 7, SIG_DFL},
      {"SIGCHLD ignored", -1, SIG_IGN},
      {"a handler without SA_RESTART that reaps every child", -1, ReapEveryChild},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(destination + "/Contents/Info.plist", "old");
    struct sigaction action = {}, previous = {};
    action.sa_handler = c.onChild;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &action, &previous), 0);
    pid_t hostChild = -1;
    if (c.hostChildCode >= 0) {
      std::string script = "exit " + std::to_string(c.hostChildCode);
      char sh[] = "/bin/sh", dashC[] = "-c";
      char* argv[] = {sh, dashC, script.data(), nullptr};
      ASSERT_EQ(::posix_spawn(&hostChild, "/bin/sh", nullptr, nullptr, argv, environ), 0);
      // Ended, and left for the host to reap.
      siginfo_t info = {};
      ASSERT_EQ(::waitid(P_PID, hostChild, &info, WEXITED | WNOWAIT), 0);
    }
    EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
    EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
    EXPECT_EQ(applications(), std::vector<std::string>{"Src.app"});
    if (hostChild > 0) {
      int status = -1;
      EXPECT_EQ(::waitpid(hostChild, &status, WNOHANG), hostChild);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.hostChildCode) << status;
    }
    ::sigaction(SIGCHLD, &previous, nullptr);
  }
}

// A host started with its standard error closed still installs: the tools'
// output goes nowhere rather than to a descriptor the host does not have.
TEST_F(AuthorizedInstall, AHostWithoutStandardErrorStillInstalls) {
  int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ::close(STDERR_FILENO);
  bool installed = ov::AuthorizedInstall(source, destination, nullptr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_TRUE(installed);
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
}

// rm cannot take an immutable file, and says so with a non-zero exit; by
// then the new copy stands, so the install succeeds and the old copy stays
// aside under its hidden name.
TEST_F(AuthorizedInstall, OldCopyThatCannotBeRemovedStaysAsideTheNewOneStands) {
  std::string whyNot;
  if (!testing_support::setImmutable(destination + "/Contents/Stale", true, &whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_EQ(executions().size(), 4u);
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
  EXPECT_FALSE(exists(destination + "/Src.app"));
  EXPECT_EQ(readFile(aside + "/Contents/Stale"), "stale");
}

TEST_F(AuthorizedInstall, LooksUpTheServiceOnceFoundAndAgainWhenNot) {
  standin::setPrivilegedExecution("missing");
  EXPECT_FALSE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_FALSE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_EQ(count("dlsym"), 2u);
  standin::setPrivilegedExecution("");
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_EQ(count("dlsym"), 3u);
  // Once found, the address is kept even if the service goes away.
  standin::setPrivilegedExecution("missing");
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
  EXPECT_EQ(count("dlsym"), 3u);
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
}

// A host in a sandbox is scripted from outside, read at each use.
TEST_F(AuthorizedInstall, AnswersComeFromTheEnvironmentWhenNotSetHere) {
  standin::setAuthorizationAnswer(std::nullopt);
  standin::setPrivilegedExecution(std::nullopt);
  ::setenv("ORVANE_AUTH", "cancel", 1);
  bool canceled = false;
  EXPECT_FALSE(ov::AuthorizedInstall(source, destination, &canceled));
  EXPECT_TRUE(canceled);
  ::setenv("ORVANE_AUTH", "grant", 1);
  ::setenv("ORVANE_AUTH_EXEC", "fail:/bin/cp", 1);
  EXPECT_FALSE(ov::AuthorizedInstall(source, destination, &canceled));
  EXPECT_FALSE(canceled);
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "old");
  ::setenv("ORVANE_AUTH_EXEC", "", 1);
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, &canceled));
  ::unsetenv("ORVANE_AUTH");
  ::unsetenv("ORVANE_AUTH_EXEC");
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Each run closes its pipe and reaps its shell, whether the install goes
// through or a tool fails: nothing is left open or unreaped per call.
TEST_F(AuthorizedInstall, EachRunLeavesNoDescriptorAndNoChildBehind) {
  struct Case {
    const char* name;
    std::string source;
    const char* execution;
    bool installs;
  } cases[] = {
      {"installs", source, "", true},
      {"copy exits 1", dir / "Missing.app", "", false},
      {"new copy not moved in", source, "fail:/bin/mv#2", false},
      {"started, but nothing reports", source, "no-child:/bin/cp", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(destination + "/Contents/Info.plist", "old");
    standin::clearJournal();
    size_t before = OpenDescriptors();
    for (int i = 0; i < 3; ++i) {
      standin::setPrivilegedExecution(c.execution);  // counts the tools' runs afresh
      EXPECT_EQ(ov::AuthorizedInstall(c.source, destination, nullptr), c.installs);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), std::string(c.installs ? "new" : "old"));
    for (auto& child : standin::calls("privileged child")) {
      pid_t pid = std::stoi(child.args.at(0));
      siginfo_t info = {};
      errno = 0;
      EXPECT_EQ(::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT), -1) << "child " << pid << " left unreaped";
      EXPECT_EQ(errno, ECHILD);
    }
  }
}

}  // namespace
