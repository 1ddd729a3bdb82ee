// The relocation end to end with the names users' machines have: bundle,
// folder and volume names that a shell, a pattern, a format or a text
// encoding could misread. Each road is checked from outside: exit status,
// what is left on disk, and what was relaunched or opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/probe_helpers.h"
#include "tests/support/sandbox.h"

namespace {

using namespace testing_support;

struct OddName {
  const char* label;
  std::string name;  // a bundle name, ending in ".app"
};

void PrintTo(const OddName& n, std::ostream* os) {
  *os << n.label;
}

std::vector<OddName> oddNames() {
  std::string euros;
  for (int i = 0; i < 83; ++i) euros += "\xE2\x82\xAC";
  return {
      {"Quotes", "It's \"Quoted\".app"},
      {"ShellWords", "$HOME `id`; rm * ? [x] & | > < (a).app"},
      {"NewlineAndTab", "Line\nBreak\tTab.app"},
      {"LeadingDash", "-rf.app"},
      {"FormatsAndBackslashes", "%@ %d %s \\n\\'.app"},
      {"NotUtf8", "Caf\xE9.app"},
      {"Decomposed", "Cafe\xCC\x81.app"},
      {"LongestName", std::string(251, 'n') + ".app"},
      {"LongestNameInThreeByteCharacters", euros + "a.app"},
  };
}

bool journalHas(const Sandbox& box, const std::string& name, const std::vector<std::string>& args) {
  for (auto& c : box.journal())
    if (c.name == name && c.args == args) return true;
  return false;
}

// A sandbox, with the name in its Downloads folder (the source) and in its
// Applications folder (the target).
class OddNames : public testing::TestWithParam<OddName> {
 protected:
  Sandbox box;
  std::string source = box.downloads() + "/" + GetParam().name;
  std::string target = box.applications() + "/" + GetParam().name;
};

// Accepted, with an older copy at the target: the copy replaces it, the
// source goes, and the copy is relaunched from its new place.
TEST_P(OddNames, MovedOverAnOlderCopyAndRelaunched) {
  box.makeHostBundle(source);
  Tree before = snapshotTree(source);
  box.makeHostBundle(target);
  writeFile(target + "/Contents/Resources/old-version", "1.0\n");
  auto r = box.runBundle(source, "move");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(exists(source));
  EXPECT_EQ(treeDifference(before, snapshotTree(target)), "");
  EXPECT_TRUE(box.waitForRecord("host running from", target)) << r.err;
}

// A copy that runs at the target: "Cancel" opens exactly that copy and ends
// the host, leaving both copies as they were.
TEST_P(OddNames, RunningTargetIsFoundAndOpenedOnCancel) {
  box.makeHostBundle(source);
  box.makeHostBundle(target);
  auto running = startRunningCopy(target);
  Tree before = snapshotTree(source), old = snapshotTree(target);
  auto r = box.runBundle(source, "move;cancel");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto alerts = box.alertsShown();
  ASSERT_EQ(alerts.size(), 2u) << "no running-copy alert\n" << r.err;
  EXPECT_TRUE(journalHas(box, "launch", {"/usr/bin/open", target}));
  EXPECT_TRUE(box.waitForRecord("host running from", target)) << r.err;
  EXPECT_EQ(treeDifference(before, snapshotTree(source)), "");
  EXPECT_EQ(treeDifference(old, snapshotTree(target)), "");
}

// An older copy only an administrator may replace: the privileged tools get
// the names as whole arguments.
TEST_P(OddNames, AuthorizedInstallReplacesTheOlderCopy) {
  box.makeHostBundle(source);
  Tree before = snapshotTree(source);
  std::string locked = box.root() + "/Locked/" + GetParam().name;
  box.makeHostBundle(locked);
  ASSERT_TRUE(box.lockAgainstThisUser(locked));
  Tree lockedBefore = snapshotTree(locked);
  ASSERT_EQ(::symlink(locked.c_str(), target.c_str()), 0);
  auto r = box.runBundle(source, "move", {{"ORVANE_AUTH", "grant"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeDifference(before, snapshotTree(target)), "");
  EXPECT_EQ(treeDifference(lockedBefore, snapshotTree(locked)), "");
  EXPECT_TRUE(box.waitForRecord("host running from", target)) << r.err;
}

// A home folder with the same name in it: the user's own Applications
// folder receives the copy, and the Downloads test sees the source.
TEST_P(OddNames, IntoTheApplicationsFolderOfAnOddlyNamedHome) {
  std::string home = box.root() + "/Users/" + GetParam().name.substr(0, 200) + " home";
  makeDirs(home + "/Applications/Other.app");
  makeDirs(home + "/Library/Preferences");
  std::string homeSource = home + "/Downloads/" + GetParam().name;
  std::string homeTarget = home + "/Applications/" + GetParam().name;
  box.makeHostBundle(homeSource);
  auto r = box.runBundle(homeSource, "move", {{"HOME", home}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto alerts = box.alertsShown();
  ASSERT_GE(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Move to Applications folder in your Home folder?");
  EXPECT_EQ(alerts[0].informative,
            "I can move myself to the Applications folder if you'd like. This will keep your Downloads folder "
            "uncluttered.");
  EXPECT_FALSE(exists(homeSource));
  EXPECT_TRUE(box.waitForRecord("host running from", homeTarget)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Names, OddNames, testing::ValuesIn(oddNames()),
                         [](const testing::TestParamInfo<OddName>& i) { return std::string(i.param.label); });

// A disk image mounted where the volume's name has spaces, quotes and a
// line break: the device is found, the source stays, the image is detached.
TEST(OddNamesOnADiskImage, SourceStaysAndTheImageIsDetached) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root: loop devices";
  if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices on this machine";
  Sandbox box;
  std::string volume = box.root() + "/Volumes/It's \"a\"\nvolume $x";
  auto device = box.attachDiskImage(volume);
  ASSERT_TRUE(device);
  std::string name = "It's \"Quoted\"\n$x.app";
  std::string source = volume + "/" + name;
  box.makeHostBundle(source);
  Tree before = snapshotTree(source);
  auto r = box.runBundle(source, "move");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string target = box.applications() + "/" + name;
  EXPECT_EQ(treeDifference(before, snapshotTree(target)), "");
  EXPECT_TRUE(box.waitForRecord("host running from", target)) << r.err;
  EXPECT_EQ(treeDifference(before, snapshotTree(source)), "");
  EXPECT_TRUE(waitFor([&] { return !box.diskImageAttached(*device); }, 15)) << "never detached";
}

}  // namespace
