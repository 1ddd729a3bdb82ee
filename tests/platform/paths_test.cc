// The stand-in's path rules and standard folders.
#include "platform/standin/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/standin/journal.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::realPath;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Strings = std::vector<std::string>;

TEST(PathRules, ComponentsKeepTheRootAndATrailingSlash) {
  struct Case {
    std::string path;
    Strings components;
  } cases[] = {
      {"/tmp/scratch.tiff", {"/", "tmp", "scratch.tiff"}},
      {"tmp/scratch", {"tmp", "scratch"}},
      {"/", {"/"}},
      {"//", {"/"}},
      {"", {}},
      {"/a//b/", {"/", "a", "b", "/"}},
      {"/Volumes/Data/Applications/Tool.app", {"/", "Volumes", "Data", "Applications", "Tool.app"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pf::path::pathComponents(c.path), c.components);
  }
}

TEST(PathRules, ExtensionIsTheTextAfterTheLastFullStopOfTheLastComponent) {
  struct Case {
    std::string path, extension;
  } cases[] = {
      {"/a/Tool.app", "app"},
      {"Tool.app/", "app"},
      {"Tool.app.bak", "bak"},
      {"Stuff.APP", "APP"},
      {"scratch..tiff", "tiff"},
      {"Tool.", ""},
      {"Tool", ""},
      {".app", ""},
      {"/a/.app", ""},
      {"/a.app/Tool", ""},
      {"/", ""},
      {"", ""},
      {"My App.app", "app"},
      {"/Volumes/Sp\xC3\xA9.app", "app"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pf::path::pathExtension(c.path), c.extension);
  }
}

TEST(PathRules, LastComponentDeletedAndAppended) {
  struct Case {
    std::string path, last, parent;
  } cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "/tmp"},
      {"/tmp/lock/", "lock", "/tmp"},
      {"/tmp/", "tmp", "/"},
      {"/tmp", "tmp", "/"},
      {"/", "/", "/"},
      {"scratch.tiff", "scratch.tiff", ""},
      {"a//b", "b", "a"},
      {"", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pf::path::lastPathComponent(c.path), c.last);
    EXPECT_EQ(pf::path::stringByDeletingLastPathComponent(c.path), c.parent);
  }
  EXPECT_EQ(pf::path::stringByAppendingPathComponent("/tmp", "Tool.app"), "/tmp/Tool.app");
  EXPECT_EQ(pf::path::stringByAppendingPathComponent("/tmp/", "Tool.app"), "/tmp/Tool.app");
  EXPECT_EQ(pf::path::stringByAppendingPathComponent("/", "Tool.app"), "/Tool.app");
  EXPECT_EQ(pf::path::stringByAppendingPathComponent("", "Tool.app"), "Tool.app");
  EXPECT_EQ(pf::path::stringByAppendingPathComponent("/tmp", ""), "/tmp");
}

TEST(PathRules, StandardizingExpandsTildeAndResolvesDotsOnTheText) {
  ScopedEnv home("HOME", "/Users/u/");
  struct Case {
    std::string path, standard;
  } cases[] = {
      {"~", "/Users/u"},
      {"~/Applications/Tool.app", "/Users/u/Applications/Tool.app"},
      {"/Applications/Tool.app/", "/Applications/Tool.app"},
      {"/Applications//Tool.app", "/Applications/Tool.app"},
      {"/Applications/./Tool.app", "/Applications/Tool.app"},
      {"/Applications/Sub/../Tool.app", "/Applications/Tool.app"},
      {"/../Tool.app", "/Tool.app"},
      {"/", "/"},
      {"a/../b/", "a/../b"},  // a relative path keeps its parent references
      {"~root/x", "/root/x"},
      {"~no-such-user-here/x", "~no-such-user-here/x"},
      {"/q'a b.app", "/q'a b.app"},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pf::path::stringByStandardizingPath(c.path), c.standard);
  }
}

TEST(PathRules, ResolvingFollowsEveryLinkAlongThePath) {
  TempDir tmp;
  std::string t = realPath(tmp.path());
  testing_support::makeDirs(t + "/real/dir");
  ASSERT_EQ(symlink("real", (t + "/rel").c_str()), 0);
  ASSERT_EQ(symlink((t + "/real").c_str(), (t + "/abs").c_str()), 0);
  ASSERT_EQ(symlink("rel/dir", (t + "/chain").c_str()), 0);
  ASSERT_EQ(symlink("loop2", (t + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (t + "/loop2").c_str()), 0);
  // A chain of links, each naming the next: every hop is followed.
  ASSERT_EQ(symlink("real", (t + "/hop0").c_str()), 0);
  for (int i = 1; i <= 12; ++i)
    ASSERT_EQ(symlink(("hop" + std::to_string(i - 1)).c_str(), (t + "/hop" + std::to_string(i)).c_str()), 0);
  ScopedEnv home("HOME", t);
  struct Case {
    std::string path, resolved;
  } cases[] = {
      {t + "/rel/dir", t + "/real/dir"},
      {t + "/abs/dir/", t + "/real/dir"},
      {t + "/chain", t + "/real/dir"},
      {t + "/rel/../rel/./dir", t + "/real/dir"},
      {t + "/abs/missing/Tool.app", t + "/real/missing/Tool.app"},
      {"~/rel", t + "/real"},
      {t + "/loop1/x", t + "/loop1/x"},  // a loop is left as written
      {t + "//real", t + "/real"},
      {t + "/hop12/dir", t + "/real/dir"},
      // Above the root is the root itself.
      {"/.." + t + "/rel", t + "/real"},
      {"/../.." + t + "/abs/dir", t + "/real/dir"},
      // A relative path keeps the parent references it cannot resolve.
      {"../../orvane-no-such-entry/x", "../../orvane-no-such-entry/x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pf::path::stringByResolvingSymlinksInPath(c.path), c.resolved);
  }
}

TEST(SearchPaths, DomainsInOrderUnderHomeAndTheSandboxRoot) {
  ScopedEnv home("HOME", "/Users/u");
  ScopedEnv root("ORVANE_ROOT", std::nullopt);
  using pf::NSSearchPathForDirectoriesInDomains;
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSAllDomainsMask, true),
            (Strings{"/Users/u/Applications", "/Applications", "/Network/Applications", "/System/Applications"}));
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSUserDomainMask, true),
            (Strings{"/Users/u/Applications"}));
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSUserDomainMask, false),
            (Strings{"~/Applications"}));
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSLocalDomainMask, true),
            (Strings{"/Applications"}));
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSDownloadsDirectory, pf::NSAllDomainsMask, true),
            (Strings{"/Users/u/Downloads"}));
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSDownloadsDirectory, pf::NSLocalDomainMask, true), Strings{});
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(99, pf::NSAllDomainsMask, true), Strings{});

  // Both are read at each call.
  ScopedEnv sandbox("ORVANE_ROOT", "/sand/");
  ScopedEnv otherHome("HOME", "/sand/Users/v");
  EXPECT_EQ(NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory,
                                                pf::NSUserDomainMask | pf::NSLocalDomainMask, true),
            (Strings{"/sand/Users/v/Applications", "/sand/Applications"}));
}

TEST(SearchPaths, EachCallIsJournaled) {
  standin::clearJournal();
  pf::NSSearchPathForDirectoriesInDomains(pf::NSDownloadsDirectory, pf::NSAllDomainsMask, true);
  EXPECT_EQ(standin::calls("NSSearchPathForDirectoriesInDomains"),
            (std::vector<standin::Call>{{"NSSearchPathForDirectoriesInDomains", {"15", "65535", "YES"}}}));
}

}  // namespace
