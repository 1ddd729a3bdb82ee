#include "relocation/privileged_install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "tests/support/file_system.h"
#include "tests/support/test_support.h"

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
    standin::clearJournal();
  }
  void TearDown() override {
    testing_support::clearImmutableTree(dir.path());
    standin::setAuthorizationAnswer(std::nullopt);
    standin::setPrivilegedExecution(std::nullopt);
  }

  static size_t count(const char* name) { return standin::calls(name).size(); }
  // Each privileged tool, with its arguments.
  static std::vector<std::vector<std::string>> executions() {
    std::vector<std::vector<std::string>> out;
    for (auto& c : standin::calls("AuthorizationExecuteWithPrivileges")) {
      auto args = c.args;
      EXPECT_EQ(args.back(), "no pipe");
      EXPECT_EQ(args[args.size() - 2], "options=0");
      args.resize(args.size() - 2);
      out.push_back(args);
    }
    return out;
  }

  TempDir dir;
  std::string source, destination;
};

TEST_F(AuthorizedInstall, ReplacesTheDestinationThroughRealRmAndCp) {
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
  EXPECT_EQ(executions(), (std::vector<std::vector<std::string>>{{"/bin/rm", "-rf", destination},
                                                                 {"/bin/cp", "-pR", source, destination}}));
  // Each tool was a child of this process, reaped by the wait after it.
  auto children = standin::calls("privileged child");
  auto waits = standin::calls("wait");
  ASSERT_EQ(children.size(), 2u);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].args, (std::vector<std::string>{children[0].args[0], "0"}));
  EXPECT_EQ(waits[1].args, (std::vector<std::string>{children[1].args[0], "0"}));
  auto frees = standin::calls("AuthorizationFree");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].args, (std::vector<std::string>{"0"}));
  EXPECT_EQ(standin::liveAuthorizations(), 0);
}

// Every way to fail, with what it leaves: the flag, how many references
// were made and freed, and which tools ran.
TEST_F(AuthorizedInstall, FailuresTellCancelApartAndFreeOnce) {
  struct Case {
    const char* name;
    std::string source, destination;
    const char* answer;
    const char* execution;
    bool canceled;
    size_t creates;
    size_t tools;  // privileged executions asked for
    bool destinationRemoved;
  } cases[] = {
      {"extension in capitals", source, dir / "Applications/Src.APP", "grant", "", false, 0, 0, false},
      {"no extension", source, dir / "Applications/Src", "grant", "", false, 0, 0, false},
      {"empty source", "", destination, "grant", "", false, 0, 0, false},
      {"blank source", " \t \xC2\xA0\xE3\x80\x80", destination, "grant", "", false, 0, 0, false},
      {"creation fails", source, destination, "fail-create", "", false, 1, 0, false},
      {"canceled", source, destination, "cancel", "", true, 1, 0, false},
      {"denied", source, destination, "deny", "", false, 1, 0, false},
      {"unscripted dialog", source, destination, "", "", false, 1, 0, false},
      {"no privileged execution", source, destination, "grant", "missing", false, 1, 0, false},
      {"removal not started", source, destination, "grant", "fail:/bin/rm", false, 1, 1, false},
      {"wait finds no child", source, destination, "grant", "no-child:/bin/rm", false, 1, 1, false},
      {"removal killed", source, destination, "grant", "signal:/bin/rm", false, 1, 1, false},
      {"copy not started", source, destination, "grant", "fail:/bin/cp", false, 1, 2, true},
      {"copy killed", source, destination, "grant", "signal:/bin/cp", false, 1, 2, true},
      {"copy exits 1", dir / "Missing.app", destination, "grant", "", false, 1, 2, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ov::ForgetPrivilegedExecutionLookup();
    standin::clearJournal();
    standin::setAuthorizationAnswer(*c.answer ? std::optional<std::string>(c.answer) : std::nullopt);
    standin::setPrivilegedExecution(c.execution);
    if (!exists(destination)) writeFile(destination + "/Contents/Info.plist", "old");
    // Without a flag, and with one that starts out YES.
    for (bool withFlag : {false, true}) {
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
      EXPECT_EQ(executions().size(), c.tools);
    }
    EXPECT_EQ(exists(destination), !c.destinationRemoved);
  }
}

// rm cannot take an immutable file, and says so with a non-zero exit; the
// copy runs all the same and alone decides the result (cp puts the source
// inside the folder rm left).
TEST_F(AuthorizedInstall, RemovalThatExitsNonZeroStillLeadsToTheCopy) {
  std::string whyNot;
  if (!testing_support::setImmutable(destination + "/Contents/Stale", true, &whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, nullptr));
  auto waits = standin::calls("wait");
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].args[1], std::to_string(1 << 8));  // rm: exit code 1
  EXPECT_EQ(waits[1].args[1], "0");
  EXPECT_EQ(executions().size(), 2u);
  EXPECT_EQ(readFile(destination + "/Src.app/Contents/Info.plist"), "new");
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
  EXPECT_FALSE(exists(destination));
  ::setenv("ORVANE_AUTH_EXEC", "", 1);
  EXPECT_TRUE(ov::AuthorizedInstall(source, destination, &canceled));
  ::unsetenv("ORVANE_AUTH");
  ::unsetenv("ORVANE_AUTH_EXEC");
  EXPECT_EQ(readFile(destination + "/Contents/Info.plist"), "new");
}

}  // namespace
