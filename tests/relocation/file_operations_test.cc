#include "relocation/file_operations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "platform/standin/percent_encoding.h"
#include "tests/support/file_system.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::exists;
using testing_support::TempDir;
using testing_support::writeFile;

// Every test gets a trash of its own, so they can run side by side.
class FileOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    standin::clearJournal();
    standin::clearLog();
    standin::setAppKitVersionNumber(std::nullopt);
    standin::setFileManagerTrashRefuses(std::nullopt);
  }
  void TearDown() override {
    testing_support::clearImmutableTree(dir.path());
    standin::setAppKitVersionNumber(std::nullopt);
    standin::setFileManagerTrashRefuses(std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
  }

  std::string makeItem(const std::string& rel) {
    writeFile(dir / (rel + "/Contents/Info.plist"), "<plist/>");
    writeFile(dir / (rel + "/Contents/MacOS/tool"), "#!/bin/sh\n", 0755);
    return dir / rel;
  }

  // A removal that fails for root as well: an entry inside it may not go.
  // Empty, with the reason in whyNot, when the flag cannot be set.
  std::string makeUndeletable(const std::string& rel) {
    std::string item = makeItem(rel);
    if (!testing_support::setImmutable(item + "/Contents/Info.plist", true, &whyNot)) return {};
    return item;
  }

  std::string trashedPath(const std::string& name) { return dir / ("data/Trash/files/" + name); }

  TempDir dir;
  std::string whyNot;
};

#define REQUIRE_IMMUTABLE(path) \
  if ((path).empty()) GTEST_SKIP() << whyNot

TEST_F(FileOperations, SuccessfulRemovalNeitherTrashesNorLogs) {
  std::string item = makeItem("Old.app");
  EXPECT_TRUE(ov::DeleteOrTrash(item));
  EXPECT_FALSE(exists(item));
  EXPECT_TRUE(standin::calls("trashItemAtURL").empty());
  EXPECT_TRUE(standin::calls("NSAppleScript executeAndReturnError").empty());
  EXPECT_TRUE(standin::logLines().empty());
}

// Which paths get the warning when the removal fails; the item still goes to
// the Trash either way.
TEST_F(FileOperations, FailedRemovalWarnsExceptInTheTranslocationArea) {
  struct Case {
    const char* rel;
    bool warned;
  } cases[] = {
      {"plain/Old.app", true},
      {"private/var/folders/x/AppTranslocation/1234/d/Old.app", false},
      {"private/var/folders/x/apptranslocation/1234/d/Old.app", true},
      {"AppTranslocationX/Old.app", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.rel);
    standin::clearLog();
    std::string item = makeUndeletable(c.rel);
    REQUIRE_IMMUTABLE(item);
    EXPECT_TRUE(ov::DeleteOrTrash(item));
    EXPECT_FALSE(exists(item));
    auto lines = standin::logLines();
    if (c.warned) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "WARNING -- Could not delete '" + item +
                              "': The operation couldn\u2019t be completed. (Info.plist: Operation not permitted)");
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(FileOperations, RemovalThatFailsAllTheWayLogsThreeLinesInOrder) {
  std::string item = makeItem("Stuck.app");
  if (!testing_support::setImmutable(item, true, &whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_FALSE(ov::DeleteOrTrash(item));
  EXPECT_TRUE(exists(item + "/Contents"));
  auto lines = standin::logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "WARNING -- Could not delete '" + item +
                          "': The operation couldn\u2019t be completed. (Contents: Operation not permitted)");
  EXPECT_EQ(lines[1].rfind("Trash AppleScript error: {\n", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("NSAppleScriptErrorNumber = -5000;"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "ERROR -- Could not trash '" + item + "'");
  // The file manager was asked first, then Finder.
  EXPECT_EQ(standin::calls("trashItemAtURL").size(), 1u);
  EXPECT_EQ(standin::calls("NSAppleScript executeAndReturnError").size(), 1u);
}

TEST_F(FileOperations, AppKitGateChoosesTheFileManagerFrom1187) {
  struct Case {
    double version;
    bool fileManagerAsked;
  } cases[] = {{1186.9, false}, {1187.0, true}, {1187.5, true}, {2487.0, true}, {949.0, false}};
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.version);
    standin::clearJournal();
    standin::setAppKitVersionNumber(c.version);
    std::string name = "Item" + std::to_string(n++) + ".app";
    std::string item = makeItem(name);
    EXPECT_TRUE(ov::Trash(item));
    EXPECT_FALSE(exists(item));
    EXPECT_TRUE(exists(trashedPath(name) + "/Contents/Info.plist"));
    EXPECT_EQ(standin::calls("trashItemAtURL").size(), c.fileManagerAsked ? 1u : 0u);
    // When the file manager trashes it, Finder is never asked.
    EXPECT_EQ(standin::calls("NSAppleScript executeAndReturnError").size(), c.fileManagerAsked ? 0u : 1u);
    EXPECT_TRUE(standin::logLines().empty());
  }
}

TEST_F(FileOperations, FinderTrashesWhatTheFileManagerRefuses) {
  standin::setFileManagerTrashRefuses(true);  // scripted: both share one real trash
  std::string item = makeItem("Refused.app");
  EXPECT_TRUE(ov::Trash(item));
  EXPECT_FALSE(exists(item));
  EXPECT_TRUE(exists(trashedPath("Refused.app")));
  auto fileManager = standin::calls("trashItemAtURL");
  ASSERT_EQ(fileManager.size(), 1u);
  EXPECT_EQ(fileManager[0].args[0], "file://" + standin::percentEncodePath(dir / "Refused.app"));
  auto finder = standin::calls("Finder move to trash");
  ASSERT_EQ(finder.size(), 1u);
  EXPECT_EQ(finder[0].args[0], item);
  EXPECT_TRUE(standin::logLines().empty());
}

TEST_F(FileOperations, BothWaysFailingLogsTheScriptErrorThenTheTrashError) {
  standin::setFileManagerTrashRefuses(true);
  std::string missing = dir / "Gone.app";
  EXPECT_FALSE(ov::Trash(missing));
  auto lines = standin::logLines();
  ASSERT_EQ(lines.size(), 2u);
  // The error dictionary as the platform describes one: keys in ascending
  // order, texts quoted.
  EXPECT_EQ(lines[0],
            "Trash AppleScript error: {\n"
            "    NSAppleScriptErrorBriefMessage = \"Finder got an error: Can\u2019t get POSIX file \\\"" +
                missing +
                "\\\".\";\n"
                "    NSAppleScriptErrorMessage = \"Finder got an error: Can\u2019t get POSIX file \\\"" +
                missing +
                "\\\".\";\n"
                "    NSAppleScriptErrorNumber = -1728;\n}");
  EXPECT_EQ(lines[1], "ERROR -- Could not trash '" + missing + "'");
}

TEST_F(FileOperations, QuotesAndBackslashesReachFinderUnchanged) {
  standin::setAppKitVersionNumber(1186.0);
  for (std::string name :
       {"say \"hi\".app", "back\\slash.app", "both \\\"q\\\" \\.app", "\\", "\"\"", "tab\there.app"}) {
    SCOPED_TRACE(name);
    standin::clearJournal();
    std::string item = dir / name;
    writeFile(item, "x");
    EXPECT_TRUE(ov::Trash(item));
    auto finder = standin::calls("Finder move to trash");
    ASSERT_EQ(finder.size(), 1u);
    EXPECT_EQ(finder[0].args[0], item);
    EXPECT_FALSE(exists(item));
    EXPECT_EQ(testing_support::readFile(trashedPath(name)), "x");
  }
}

TEST(FinderTrashScript, PathIsAnEscapedStringLiteral) {
  struct Case {
    std::string path, literal;
  } cases[] = {
      {"/Applications/Some App.app", "\"/Applications/Some App.app\""},
      {"/a\"b", "\"/a\\\"b\""},
      {"/a\\b", "\"/a\\\\b\""},
      {"/\\\"", "\"/\\\\\\\"\""},
      {"/it's.app", "\"/it's.app\""},
      {"", "\"\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ov::FinderTrashScript(c.path), "set theFile to POSIX file " + c.literal +
                                                 "\n"
                                                 "tell application \"Finder\"\n"
                                                 "\tmove theFile to trash\n"
                                                 "end tell\n");
  }
}

TEST_F(FileOperations, TrashedItemIsListedByTrashCli) {
  if (::access("/usr/bin/trash-list", X_OK) != 0) GTEST_SKIP() << "trash-list (trash-cli) is not installed";
  std::string viaFileManager = makeItem("Space and 100% \xC3\xA9t\xC3\xA9.app");
  std::string viaFinder = makeItem("Finder \"way\".app");
  EXPECT_TRUE(ov::Trash(viaFileManager));
  standin::setAppKitVersionNumber(1100);
  EXPECT_TRUE(ov::Trash(viaFinder));
  auto listed = testing_support::run("/usr/bin/trash-list", {}, {{"XDG_DATA_HOME", dir / "data"}});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find(" " + viaFileManager + "\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(" " + viaFinder + "\n"), std::string::npos) << listed.out;
}

TEST_F(FileOperations, CopyBundleCopiesAndLogsNothing) {
  std::string source = makeItem("Src.app");
  EXPECT_TRUE(ov::CopyBundle(source, dir / "Dst.app"));
  EXPECT_EQ(testing_support::readFile(dir / "Dst.app/Contents/Info.plist"), "<plist/>");
  EXPECT_TRUE(standin::logLines().empty());
}

TEST_F(FileOperations, CopyBundleOntoAnExistingItemLogsTheFullError) {
  std::string source = makeItem("Src.app");
  std::string destination = makeItem("Dst.app");
  writeFile(destination + "/Contents/Info.plist", "old");
  EXPECT_FALSE(ov::CopyBundle(source, destination));
  // The request went to the file manager unchanged; what was there stays.
  auto copies = standin::calls("copyItemAtPath");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args, (std::vector<std::string>{source, destination}));
  EXPECT_EQ(testing_support::readFile(destination + "/Contents/Info.plist"), "old");
  auto lines = standin::logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERROR -- Could not copy '" + source + "' to '" + destination +
                          "' (Error Domain=NSCocoaErrorDomain Code=516 \"The operation couldn\u2019t be completed. "
                          "(Dst.app: File exists)\" UserInfo={NSFilePath=" +
                          destination +
                          ", NSUnderlyingError=Error Domain=NSPOSIXErrorDomain Code=17 \"File exists\"})");
}

TEST(StagingPathBeside, HiddenBesideThePathAndFree) {
  std::string longName(250, 'x');
  struct Case {
    std::string path, role;
    std::set<std::string> taken;
    std::optional<std::string> staged;
  } cases[] = {
      {"/Applications/Tool.app", "new", {}, "/Applications/.Tool.app.new-42"},
      {"/Applications/Tool.app", "old", {}, "/Applications/.Tool.app.old-42"},
      {"/Applications/Tool.app",
       "new",
       {"/Applications/.Tool.app.new-42", "/Applications/.Tool.app.new-42-2"},
       "/Applications/.Tool.app.new-42-3"},
      {"/Applications/My \"App\".app", "new", {}, "/Applications/.My \"App\".app.new-42"},
      {"/Applications/" + longName + ".app", "new", {}, "/Applications/.new-42"},
      // The longest name the file systems take is kept; one byte more is not.
      {"/Applications/" + std::string(243, 'x') + ".app",
       "new",
       {},
       "/Applications/." + std::string(243, 'x') + ".app.new-42"},
      {"/Applications/" + std::string(244, 'x') + ".app", "new", {}, "/Applications/.new-42"},
      {"/Tool.app", "new", {}, "/.Tool.app.new-42"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto staged = ov::StagingPathBeside(c.path, c.role, 42, [&](const std::string& p) { return c.taken.count(p) > 0; });
    EXPECT_EQ(staged, c.staged);
  }
  int asked = 0;
  EXPECT_EQ(ov::StagingPathBeside("/Applications/Tool.app", "new", 42,
                                  [&](const std::string&) {
                                    ++asked;
                                    return true;
                                  }),
            std::nullopt);
  EXPECT_EQ(asked, 100);
}

}  // namespace
