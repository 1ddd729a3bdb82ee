// The stand-in Finder script reader: the trash script runs for real, any
// other script fails with an error dictionary.
#include "platform/standin/apple_script.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::exists;
using testing_support::TempDir;

long errorNumber(const pf::Dictionary* info) {
  auto* n = pf::as<pf::Number>(info ? info->objectForKey(pf::kAppleScriptErrorNumber) : nullptr);
  return n ? static_cast<long>(n->longLongValue()) : 0;
}

class AppleScriptStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    testing_support::writeFile(dir / "item", "x");
    standin::clearJournal();
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    standin::setAppleScriptFails(std::nullopt);
  }
  pf::Ref<pf::ScriptResultDescriptor> run(const std::string& source, pf::Ref<pf::Dictionary>* error) {
    return pf::AppleScript::initWithSource(source)->executeAndReturnError(error);
  }
  TempDir dir;
};

TEST_F(AppleScriptStandin, TrashScriptIsReadInAnyCaseAndSpacing) {
  std::string path = dir / "item";
  std::string forms[] = {
      "set theFile to POSIX file \"" + path + "\"\ntell application \"Finder\"\n\tmove theFile to trash\nend tell\n",
      "\r\n  SET f TO posix FILE \"" + path + "\"  \r\n\r\nTell Application \"Finder\"\n move f to Trash\nEnd Tell",
  };
  for (auto& source : forms) {
    SCOPED_TRACE(source);
    testing_support::writeFile(path, "x");
    pf::Ref<pf::Dictionary> error;
    auto result = run(source, &error);
    EXPECT_TRUE(result);
    EXPECT_FALSE(error);
    EXPECT_FALSE(exists(path));
  }
  EXPECT_EQ(standin::calls("Finder move to trash").size(), 2u);
}

TEST_F(AppleScriptStandin, OtherScriptsDoNotRun) {
  std::string path = dir / "item";
  std::string lit = "\"" + path + "\"";
  std::string others[] = {
      "",
      "display dialog \"hello\"",
      "set theFile to POSIX file " + lit + "\ntell application \"System Events\"\nmove theFile to trash\nend tell",
      "set theFile to POSIX file " + lit + "\ntell application \"Finder\"\ndelete theFile\nend tell",
      "set theFile to POSIX file " + lit + "\ntell application \"Finder\"\nmove other to trash\nend tell",
      "set theFile to POSIX file \"" + path + "\ntell application \"Finder\"\nmove theFile to trash\nend tell",
      "set theFile to POSIX file \"\\q\"\ntell application \"Finder\"\nmove theFile to trash\nend tell",
      "set theFile to POSIX file " + lit + "\ntell application \"Finder\"\nmove theFile to trash\nend tell\nbeep",
  };
  for (auto& source : others) {
    SCOPED_TRACE(source);
    pf::Ref<pf::Dictionary> error;
    EXPECT_FALSE(run(source, &error));
    EXPECT_EQ(errorNumber(error.get()), -2741);
    EXPECT_TRUE(pf::stringValue(error->objectForKey(pf::kAppleScriptErrorMessage)));
  }
  EXPECT_TRUE(exists(path));
  EXPECT_TRUE(standin::calls("Finder move to trash").empty());
}

TEST_F(AppleScriptStandin, EscapesInTheLiteralAreDecoded) {
  std::string source = "set f to POSIX file \"" + dir.path() +
                       "/a\\\\b\\\"c\\td\"\ntell application \"Finder\"\nmove f to trash\nend tell";
  testing_support::writeFile(dir / "a\\b\"c\td", "x");
  pf::Ref<pf::Dictionary> error;
  EXPECT_TRUE(run(source, &error));
  auto finder = standin::calls("Finder move to trash");
  ASSERT_EQ(finder.size(), 1u);
  EXPECT_EQ(finder[0].args[0], dir / "a\\b\"c\td");
  EXPECT_FALSE(exists(dir / "a\\b\"c\td"));
}

TEST_F(AppleScriptStandin, FailuresAnswerNilAndAnErrorDictionary) {
  std::string trash = "\"\ntell application \"Finder\"\nmove f to trash\nend tell";
  pf::Ref<pf::Dictionary> error;
  EXPECT_FALSE(run("set f to POSIX file \"" + dir.path() + "/missing" + trash, &error));
  EXPECT_EQ(errorNumber(error.get()), -1728);
  standin::setAppleScriptFails(true);
  EXPECT_FALSE(run("set f to POSIX file \"" + dir.path() + "/item" + trash, &error));
  EXPECT_EQ(errorNumber(error.get()), -10000);
  EXPECT_TRUE(exists(dir / "item"));
  // Without an error variable the failure is only the nil result.
  EXPECT_FALSE(run("beep", nullptr));
}

// A vertical tab or form feed between words separates them like a blank.
// Each script runs in a child with an alarm, so a reader that does not end
// fails the test instead of hanging it.
TEST_F(AppleScriptStandin, VerticalTabAndFormFeedSeparateWords) {
  std::string path = dir / "item";
  struct Row {
    std::string source;
    bool runs;
  } rows[] = {
      {"set\vf to POSIX file \"" + path + "\"\ntell application \"Finder\"\nmove f\fto trash\nend tell\f", true},
      {"\f\vset f to POSIX file \"" + path + "\"\v\ntell\fapplication \"Finder\"\nmove f to trash\nend\vtell", true},
      {"\v", false},
      {"beep\f", false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.source));
    testing_support::writeFile(path, "x");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(5);
      pf::Ref<pf::Dictionary> error;
      bool ran = static_cast<bool>(run(r.source, &error));
      _exit(ran == r.runs && !ran == static_cast<bool>(error) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(exists(path), !r.runs);
  }
}

}  // namespace
