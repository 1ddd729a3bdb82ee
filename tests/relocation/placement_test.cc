// Where the bundle lies and where its copy goes, over a sandbox machine.
#include "relocation/placement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "platform/standin/journal.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::makeDirs;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// A machine whose root is `root` ("" for the real one) and whose user u has
// his home at <root>/Users/u: the Applications list is then
// <root>/Users/u/Applications, <root>/Applications, ... and the Downloads list
// <root>/Users/u/Downloads.
class Machine {
 public:
  explicit Machine(std::string root)
      : root_(std::move(root)), env_("ORVANE_ROOT", root_), home_("HOME", root_ + "/Users/u") {}
  const std::string& root() const { return root_; }
  std::string at(const std::string& path) const { return path.empty() || path[0] != '/' ? path : root_ + path; }

 private:
  std::string root_;
  ScopedEnv env_, home_;
};

struct PlacementCase {
  const char* path;
  bool inApplications, nested, inDownloads;
};

const PlacementCase kPlacementCases[] = {
    {"/Applications/Tool.app", true, false, false},
    {"/ApplicationsOld/Tool.app", true, false, false},  // plain prefix
    {"/Network/Applications/Tool.app", true, false, false},
    {"/Users/u/Applications/Tool.app", true, false, false},
    {"/Volumes/Data/Applications/Tool.app", true, false, false},  // component
    {"/Volumes/Data/applications/Tool.app", false, false, false},
    {"/Users/u/Desktop/Applications", true, false, false},  // the bundle's own name counts
    {"/Applications/Suite.app/Contents/Library/Tool.app", true, true, false},
    {"/Users/u/Desktop/My.app/Tool.app", false, true, false},
    {"/Users/u/Desktop/My.app/Contents/Helpers/Tool.app", false, true, false},
    {"/Users/u/Desktop/Stuff.APP/Tool.app", false, false, false},
    {"/Users/u/Desktop/Tool.app.bak/Tool.app", false, false, false},
    {"/Users/u/Desktop/.app/Tool.app", false, false, false},  // a hidden name has no extension
    {"/Users/u/Desktop/Tool.app/", false, false, false},      // its own name is never examined
    {"/Users/u/Downloads/Tool.app", false, false, true},
    {"/Users/u/Downloads-old/Tool.app", false, false, true},  // plain prefix
    {"/Users/u/Downloads/Applications/Tool.app", true, false, true},
    {"/users/u/Downloads/Tool.app", false, false, false},
    {"/Users/u/Desktop/Tool.app", false, false, false},
    {"Tool.app", false, false, false},
    {"", false, false, false},
};

// Each case on the real machine's layout and on a sandbox root.
TEST(Placement, TestsOnPlainStrings) {
  TempDir sandbox;
  for (const std::string& root : {std::string(), testing_support::realPath(sandbox.path())}) {
    Machine m(root);
    for (auto& c : kPlacementCases) {
      std::string path = m.at(c.path);
      SCOPED_TRACE(path);
      EXPECT_EQ(ov::IsInApplicationsFolder(path), c.inApplications);
      EXPECT_EQ(ov::IsApplicationAtPathNested(path), c.nested);
      EXPECT_EQ(ov::IsInDownloadsFolder(path), c.inDownloads);
    }
  }
}

// Nothing is resolved: a link to /Applications does not put a bundle in it,
// and a user folder that is a link still holds by its written path.
TEST(Placement, SymbolicLinksAreNotFollowed) {
  TempDir sandbox;
  Machine m(testing_support::realPath(sandbox.path()));
  makeDirs(m.at("/Applications/Real.app"));
  makeDirs(m.at("/Links"));
  makeDirs(m.at("/Elsewhere/Apps"));
  makeDirs(m.at("/Users/u"));
  ASSERT_EQ(symlink(m.at("/Applications").c_str(), m.at("/Links/Apps").c_str()), 0);
  ASSERT_EQ(symlink(m.at("/Elsewhere/Apps").c_str(), m.at("/Users/u/Applications").c_str()), 0);
  ASSERT_EQ(symlink(m.at("/Applications/Real.app").c_str(), m.at("/Links/Link.app").c_str()), 0);

  EXPECT_FALSE(ov::IsInApplicationsFolder(m.at("/Links/Apps/Real.app")));
  EXPECT_TRUE(ov::IsInApplicationsFolder(m.at("/Users/u/Applications/Tool.app")));
  EXPECT_FALSE(ov::IsInApplicationsFolder(m.at("/Elsewhere/Apps/Tool.app")));
  EXPECT_TRUE(ov::IsApplicationAtPathNested(m.at("/Links/Link.app/Contents/Tool.app")));
}

TEST(Placement, ListsAreFetchedAtEveryCall) {
  ScopedEnv root("ORVANE_ROOT", std::nullopt);
  {
    ScopedEnv home("HOME", "/Users/a");
    EXPECT_TRUE(ov::IsInDownloadsFolder("/Users/a/Downloads/Tool.app"));
  }
  ScopedEnv home("HOME", "/Users/b");
  EXPECT_FALSE(ov::IsInDownloadsFolder("/Users/a/Downloads/Tool.app"));

  standin::clearJournal();
  ov::IsInApplicationsFolder("/x/Tool.app");
  ov::IsInDownloadsFolder("/x/Tool.app");
  ov::IsApplicationAtPathNested("/x/Tool.app");
  EXPECT_EQ(standin::calls("NSSearchPathForDirectoriesInDomains"),
            (std::vector<standin::Call>{{"NSSearchPathForDirectoriesInDomains", {"1", "65535", "YES"}},
                                        {"NSSearchPathForDirectoriesInDomains", {"15", "65535", "YES"}}}));
}

struct InstallCase {
  const char* name;
  std::function<void(const Machine&)> prepare;
  const char* expected;  // relative to the sandbox root
  bool inHome;
};

const InstallCase kInstallCases[] = {
    {"user folder missing", [](const Machine&) {}, "/Applications", false},
    {"user folder without applications",
     [](const Machine& m) {
       writeFile(m.at("/Users/u/Applications/Notes.txt"), "");
       writeFile(m.at("/Users/u/Applications/app"), "");
       writeFile(m.at("/Users/u/Applications/.app"), "");
       writeFile(m.at("/Users/u/Applications/Tool.app.zip"), "");
       makeDirs(m.at("/Users/u/Applications/Utilities/Deep.app"));  // the listing is shallow
     },
     "/Applications", false},
    {"user folder holds an application", [](const Machine& m) { makeDirs(m.at("/Users/u/Applications/Tool.app")); },
     "/Users/u/Applications", true},
    {"user folder holds a plain file named Tool.app",
     [](const Machine& m) { writeFile(m.at("/Users/u/Applications/Tool.app"), "not a bundle"); },
     "/Users/u/Applications", true},
    {"user folder is a file", [](const Machine& m) { writeFile(m.at("/Users/u/Applications"), ""); }, "/Applications",
     false},
    {"user folder links to a folder with an application",
     [](const Machine& m) {
       makeDirs(m.at("/Elsewhere/Apps/Tool.app"));
       makeDirs(m.at("/Users/u"));
       EXPECT_EQ(symlink("../../Elsewhere/Apps", m.at("/Users/u/Applications").c_str()), 0);
     },
     "/Elsewhere/Apps", true},
    {"user folder links to a file",
     [](const Machine& m) {
       writeFile(m.at("/Elsewhere/Tool.app"), "");
       makeDirs(m.at("/Users/u"));
       EXPECT_EQ(symlink(m.at("/Elsewhere/Tool.app").c_str(), m.at("/Users/u/Applications").c_str()), 0);
     },
     "/Applications", false},
    {"user folder is a dangling link",
     [](const Machine& m) {
       makeDirs(m.at("/Users/u"));
       EXPECT_EQ(symlink(m.at("/Nowhere").c_str(), m.at("/Users/u/Applications").c_str()), 0);
     },
     "/Applications", false},
    {"local folder is a link",
     [](const Machine& m) {
       makeDirs(m.at("/Volumes/Main/Applications"));
       EXPECT_EQ(symlink("Volumes/Main/Applications", m.at("/Applications").c_str()), 0);
     },
     "/Volumes/Main/Applications", false},
};

TEST(PreferredInstallLocation, ChoosesTheUserFolderOnlyWhenItHoldsAnApplication) {
  for (auto& c : kInstallCases) {
    SCOPED_TRACE(c.name);
    TempDir sandbox;
    Machine m(testing_support::realPath(sandbox.path()));
    c.prepare(m);
    bool inHome = !c.inHome;  // always written
    EXPECT_EQ(ov::PreferredInstallLocation(&inHome), m.at(c.expected));
    EXPECT_EQ(inHome, c.inHome);
    EXPECT_EQ(ov::PreferredInstallLocation(nullptr), m.at(c.expected));
  }
}

// The user folder's tests use its path as listed, links and all; only the
// result is resolved.
TEST(PreferredInstallLocation, AsksAboutTheListedPathAndResolvesTheResult) {
  TempDir sandbox;
  Machine m(testing_support::realPath(sandbox.path()));
  makeDirs(m.at("/Elsewhere/Apps/Tool.app"));
  makeDirs(m.at("/Users/u"));
  ASSERT_EQ(symlink(m.at("/Elsewhere/Apps").c_str(), m.at("/Users/u/Applications").c_str()), 0);
  standin::clearJournal();
  bool inHome = false;
  EXPECT_EQ(ov::PreferredInstallLocation(&inHome), m.at("/Elsewhere/Apps"));
  EXPECT_TRUE(inHome);
  auto listed = m.at("/Users/u/Applications");
  EXPECT_EQ(standin::calls("fileExistsAtPath"), (std::vector<standin::Call>{{"fileExistsAtPath", {listed}}}));
  EXPECT_EQ(standin::calls("contentsOfDirectoryAtPath"),
            (std::vector<standin::Call>{{"contentsOfDirectoryAtPath", {listed}}}));
  EXPECT_EQ(standin::calls("NSSearchPathForDirectoriesInDomains"),
            (std::vector<standin::Call>{{"NSSearchPathForDirectoriesInDomains", {"1", "1", "YES"}}}));

  // Emptied, the user folder no longer counts, on the very next call.
  testing_support::removeTree(m.at("/Elsewhere/Apps/Tool.app"));
  standin::clearJournal();
  EXPECT_EQ(ov::PreferredInstallLocation(&inHome), m.at("/Applications"));
  EXPECT_FALSE(inHome);
  EXPECT_EQ(standin::calls("NSSearchPathForDirectoriesInDomains"),
            (std::vector<standin::Call>{{"NSSearchPathForDirectoriesInDomains", {"1", "1", "YES"}},
                                        {"NSSearchPathForDirectoriesInDomains", {"1", "2", "YES"}}}));
}

}  // namespace
