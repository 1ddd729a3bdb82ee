// The example host as a real process: each desktop export reached through
// dlopen, scripted from outside through the environment, watched through the
// journal file.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/standin/journal.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

class DesktopHost : public ::testing::Test {
 protected:
  ProcessResult host(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env["ORVANE_JOURNAL"] = journal_;
    for (const char* name : {"ORVANE_AUTOMATION", "ORVANE_AX_TRUSTED", "ORVANE_FINDER_SELECTION"})
      env.try_emplace(name, "");  // empty removes it
    return run(buildPath("bin/orvane-host"), args, env);
  }
  std::vector<standin::Call> calls(const std::string& name) {
    std::vector<standin::Call> out;
    for (auto& c : standin::readJournalFile(journal_))
      if (c.name == name) out.push_back(c);
    return out;
  }

  TempDir dir_;
  std::string journal_ = dir_ / "journal";
};

TEST_F(DesktopHost, AutomationStatusComesFromTheEnvironment) {
  auto r = host({"sip", "com.example.Target", "ask"}, {{"ORVANE_AUTOMATION", "com.example.Target=-1743"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "NO\n");
  EXPECT_NE(r.err.find("] User didn't allow usage for app with id 'com.example.Target'\n"), std::string::npos) << r.err;
  auto asked = calls("AEDeterminePermissionToAutomateTarget");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args, (std::vector<std::string>{"com.example.Target", "0x2A2A2A2A", "0x2A2A2A2A", "YES"}));

  r = host({"sip", "com.example.Target", "noask"}, {{"ORVANE_AUTOMATION", "*=-50"}});
  EXPECT_EQ(r.out, "YES\n");
  EXPECT_EQ(calls("NSLog").size(), 1u) << "the first run's line alone: none for an unexpected status";
}

TEST_F(DesktopHost, AccessibilityOpensTheSettingsOnlyWhenUntrusted) {
  auto r = host({"accessibility", "open"}, {{"ORVANE_AX_TRUSTED", "1"}});
  EXPECT_EQ(r.out, "YES\n") << r.err;
  EXPECT_TRUE(calls("NSWorkspace openURL").empty());

  r = host({"accessibility", "open"});
  EXPECT_EQ(r.out, "NO\n") << r.err;
  auto opened = calls("NSWorkspace openURL");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].args[0], "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

TEST_F(DesktopHost, FinderSelectionListsTheURLsOrNilWhenRefused) {
  auto r = host({"finder-selection"}, {{"ORVANE_FINDER_SELECTION", "/Users/me/b b.txt:/Users/me/a"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2 selected\nfile:///Users/me/b%20b.txt\nfile:///Users/me/a\n");

  r = host({"finder-selection"}, {{"ORVANE_FINDER_SELECTION", ""}});
  EXPECT_EQ(r.out, "0 selected\n");

  std::remove(journal_.c_str());
  r = host({"finder-selection"},
           {{"ORVANE_AUTOMATION", "com.apple.finder=-1743"}, {"ORVANE_FINDER_SELECTION", "/Users/me/a"}});
  EXPECT_EQ(r.out, "nil\n");
  EXPECT_TRUE(calls("SBApplication initWithBundleIdentifier").empty());
}

TEST_F(DesktopHost, KeyMonitorsSeeKeyDownOnlyUntilRemoved) {
  auto r = host({"key-monitor", "7"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "monitors added: 2 distinct\n"
            "post key-down 7\n"
            "callback: type=10 keyCode=7\n"
            "callback: type=10 keyCode=7\n"
            "handlers run: 2\n"
            "post key-up 7\n"
            "handlers run: 0\n"
            "post flags-changed 7\n"
            "handlers run: 0\n"
            "removed the first monitor\n"
            "post key-down 7\n"
            "callback: type=10 keyCode=7\n"
            "handlers run: 1\n"
            "removed the second monitor\n"
            "post key-down 7\n"
            "handlers run: 0\n");
  auto added = calls("NSEvent addGlobalMonitorForEventsMatchingMask");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].args[0], "1024");
  EXPECT_NE(added[0].args[1], added[1].args[1]) << "two tokens";
  EXPECT_EQ(host({"key-monitor", "x"}).exitCode, 2);
}

TEST_F(DesktopHost, AMistypedArgumentCallsNothingAndShowsTheUsage) {
  const std::vector<std::vector<std::string>> rows = {
      {"sip", "com.example.Target", "maybe"},
      {"accessibility", "yes"},
      {"login-item", "com.example.Helper", "enable"},
      {"login-item", "com.example.Helper", ""},
  };
  for (auto& args : rows) {
    std::remove(journal_.c_str());
    auto r = host(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.back();
    EXPECT_NE(r.err.find("usage: orvane-host"), std::string::npos) << r.err;
    for (const char* call :
         {"AEDeterminePermissionToAutomateTarget", "AXIsProcessTrustedWithOptions", "SMLoginItemSetEnabled"})
      EXPECT_TRUE(calls(call).empty()) << args[0] << " " << args.back() << " called " << call;
  }
}

TEST_F(DesktopHost, NotifyMakesTheDelegateAndPresents) {
  auto r = host({"notify", "Backup", "It's done"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "delegate before: (null)\nposted\ndelegate after: NotifyDelegate\n");
  auto presented = calls("NSUserNotificationCenter present");
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(presented[0].args.begin() + 1, presented[0].args.end()),
            (std::vector<std::string>{"Backup", "It's done", "DefaultSoundName"}));
}

TEST_F(DesktopHost, UsageNamesEverySubcommand) {
  auto r = host({});
  EXPECT_EQ(r.exitCode, 2);
  for (const char* line : {"sip BUNDLE-ID ask|noask", "accessibility open|noopen", "finder-selection",
                           "key-monitor [KEYCODE...]", "notify TITLE TEXT"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  EXPECT_EQ(host({"sip", "com.example.Target", "maybe"}).exitCode, 2);
}

}  // namespace
