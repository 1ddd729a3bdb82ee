#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "include/orvane/orvane.h"
#include "platform/standin/objects.h"
#include "platform/standin/percent_encoding.h"
#include "tests/orvane/desktop_fixture.h"
#include "tests/support/test_support.h"

namespace {

class FinderSelection : public DesktopServices {
 protected:
  // The returned array's elements as texts; nullopt for nil.
  static std::optional<std::vector<std::string>> selected() {
    pf::AutoreleasePool pool;
    OVObject* files = getFinderSelectedFiles();
    if (!files) return std::nullopt;
    EXPECT_STREQ(OVClassName(files), "NSMutableArray");
    std::vector<std::string> texts;
    for (auto* o : pf::as<pf::Array>(files)->items()) texts.push_back(pf::describe(o));
    return texts;
  }
};

TEST_F(FinderSelection, RefusalAnswersNilAndSendsFinderNothing) {
  standin::setAutomationStatus("com.apple.finder", -1743);
  standin::setFinderSelection(std::vector<std::string>{"/Users/me/a.txt"});

  EXPECT_EQ(selected(), std::nullopt);

  EXPECT_EQ(standin::logLines(),
            std::vector<std::string>{"User didn't allow usage for app with id 'com.apple.finder'"});
  auto asked = standin::calls("AEDeterminePermissionToAutomateTarget");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args, (std::vector<std::string>{"com.apple.finder", "0x2A2A2A2A", "0x2A2A2A2A", "NO"}));
  EXPECT_TRUE(standin::calls("SBApplication initWithBundleIdentifier").empty());
  EXPECT_TRUE(standin::calls("SBObject get").empty());
}

TEST_F(FinderSelection, ThreeItemsInFinderOrderWithOneRequestForAllURLs) {
  standin::setFinderSelection(
      std::vector<std::string>{"/Users/me/zeta.txt", "/Users/me/My Folder", "/Volumes/A/alpha"});
  {
    pf::AutoreleasePool pool;
    auto* files = pf::as<pf::Array>(getFinderSelectedFiles());
    ASSERT_NE(files, nullptr);
    std::vector<std::string> texts;
    for (auto* o : files->items()) {
      texts.push_back(pf::describe(o));
      // Only the result holds the values: the value array was given up.
      EXPECT_EQ(pf::retainCount(o), 1);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"file:///Users/me/zeta.txt", "file:///Users/me/My%20Folder",
                                               "file:///Volumes/A/alpha"}));
  }
  EXPECT_EQ(standin::calls("SBElementArray arrayByApplyingSelector"),
            (std::vector<standin::Call>{{"SBElementArray arrayByApplyingSelector", {"URL", "3"}}}));
  EXPECT_EQ(standin::calls("SBApplication initWithBundleIdentifier"),
            (std::vector<standin::Call>{{"SBApplication initWithBundleIdentifier", {"com.apple.finder"}}}));
  EXPECT_EQ(standin::liveScriptingBridgeObjects(), 0u) << "application, selection and items are released";
  EXPECT_EQ(standin::logLines(), std::vector<std::string>{"SIP check successfull for app with id 'com.apple.finder'"});
}

// Finder gives a folder's URL (a disk's, an application package's) with a
// trailing slash, as a file URL of a folder is written; a file's, a link's
// (an alias file to Finder) and a missing item's without.
TEST_F(FinderSelection, FolderURLsEndWithASlash) {
  testing_support::TempDir dir;
  testing_support::makeDirs(dir / "My Folder");
  testing_support::makeDirs(dir / "Tool.app/Contents");
  testing_support::writeFile(dir / "a b.txt", "x");
  ASSERT_EQ(symlink((dir / "My Folder").c_str(), (dir / "link").c_str()), 0);
  const std::string base = "file://" + standin::percentEncodePath(dir.path());
  struct Row {
    std::string path;
    std::string url;
  } rows[] = {
      {dir / "My Folder", base + "/My%20Folder/"},
      {dir / "Tool.app", base + "/Tool.app/"},
      {dir / "My Folder/", base + "/My%20Folder/"},
      {dir / "a b.txt", base + "/a%20b.txt"},
      {dir / "link", base + "/link"},
      {dir / "missing", base + "/missing"},
      {"/", "file:///"},
  };
  std::vector<std::string> paths, urls;
  for (auto& r : rows) {
    paths.push_back(r.path);
    urls.push_back(r.url);
  }
  standin::setFinderSelection(paths);
  EXPECT_EQ(selected(), urls);
}

TEST_F(FinderSelection, NothingFromFinderIsAnEmptyArrayNotNil) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    standin::FinderReply reply;
  } cases[] = {
      {"nothing selected", {}, standin::FinderReply::Items},
      {"get yields no object", {"/a"}, standin::FinderReply::NoItems},
      {"arrayByApplyingSelector yields no object", {"/a"}, standin::FinderReply::NoValues},
      // With no delegate to take it, the scripting bridge raises, through
      // the host's call.
      {"get answers an error event", {"/a"}, standin::FinderReply::ErrorForGet},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::clearJournal();
    standin::setFinderSelection(c.paths);
    standin::setFinderReply(c.reply);
    EXPECT_EQ(selected(), std::vector<std::string>{});
    EXPECT_EQ(standin::liveScriptingBridgeObjects(), 0u);
    EXPECT_EQ(standin::calls("SBApplication eventDidFail").size(), c.reply == standin::FinderReply::ErrorForGet);
  }
}

TEST_F(FinderSelection, EveryStatusButRefusalAsksFinderAndLogsItsLine) {
  struct Case {
    std::int32_t status;
    std::vector<std::string> log;
  } cases[] = {
      {0, {"SIP check successfull for app with id 'com.apple.finder'"}},
      {-600, {"Not running app with id 'com.apple.finder'"}},
      {-1744, {"User consent required for app with id 'com.apple.finder'"}},
      {-50, {}},
  };
  standin::setFinderSelection(std::vector<std::string>{"/a"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.status);
    standin::clearLog();
    standin::setAutomationStatus("com.apple.finder", c.status);
    EXPECT_EQ(selected(), std::vector<std::string>{"file:///a"});
    EXPECT_EQ(standin::logLines(), c.log);
  }
}

TEST_F(FinderSelection, EachCallReturnsItsOwnArray) {
  standin::setFinderSelection(std::vector<std::string>{"/one", "/two", "/three"});
  pf::AutoreleasePool pool;
  auto* first = pf::as<pf::MutableArray>(getFinderSelectedFiles());
  ASSERT_NE(first, nullptr);
  auto extra = pf::makeString("changed by the host");
  first->addObject(extra.get());

  auto* second = pf::as<pf::MutableArray>(getFinderSelectedFiles());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->count(), 4u);
  ASSERT_EQ(second->count(), 3u);
  EXPECT_EQ(pf::describe(second->objectAtIndex(2)), "file:///three");
}

}  // namespace
