#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "include/orvane/orvane.h"
#include "platform/standin/objects.h"
#include "tests/orvane/desktop_fixture.h"

namespace {

struct StatusCase {
  const char* name;
  std::int32_t status;
  bool ask;
  OVBool expected;
  const char* logFormat;  // "%s" for the identifier; nullptr: no line
};

const StatusCase kStatusCases[] = {
    {"NoErrAsking", 0, true, 1, "SIP check successfull for app with id '%s'"},
    {"NoErrNotAsking", 0, false, 1, "SIP check successfull for app with id '%s'"},
    {"NotRunningAsking", -600, true, 1, "Not running app with id '%s'"},
    {"NotRunningNotAsking", -600, false, 1, "Not running app with id '%s'"},
    {"RefusedAsking", -1743, true, 0, "User didn't allow usage for app with id '%s'"},
    {"RefusedNotAsking", -1743, false, 0, "User didn't allow usage for app with id '%s'"},
    {"ConsentRequiredAsking", -1744, true, 1, "User consent required for app with id '%s'"},
    {"ConsentRequiredNotAsking", -1744, false, 1, "User consent required for app with id '%s'"},
    {"UnexpectedStatusAsking", -50, true, 1, nullptr},
    {"UnexpectedStatusNotAsking", -50, false, 1, nullptr},
};

class AutomationStatus : public DesktopServices, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(AutomationStatus, MapsToResultAndAtMostOneLogLine) {
  const StatusCase& c = GetParam();
  const std::string id = "com.example.Target";
  standin::setAutomationStatus(id, c.status);
  // A status scripted for another target must not leak into this one.
  standin::setAutomationStatus("com.example.Other", c.status == -1743 ? 0 : -1743);
  auto target = pf::makeString(id);

  EXPECT_EQ(checkSIPforAppIdentifier(target.get(), c.ask ? 1 : 0), c.expected);

  std::vector<std::string> expectedLog;
  if (c.logFormat) {
    std::string line = c.logFormat;
    line.replace(line.find("%s"), 2, id);
    expectedLog.push_back(line);
  }
  EXPECT_EQ(standin::logLines(), expectedLog);
  EXPECT_EQ(standin::calls("NSAppleEventDescriptor descriptorWithBundleIdentifier"),
            (std::vector<standin::Call>{{"NSAppleEventDescriptor descriptorWithBundleIdentifier", {id}}}));
  auto asked = standin::calls("AEDeterminePermissionToAutomateTarget");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args, (std::vector<std::string>{id, "0x2A2A2A2A", "0x2A2A2A2A", c.ask ? "YES" : "NO"}));
}

INSTANTIATE_TEST_SUITE_P(Table, AutomationStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Permissions = DesktopServices;

TEST_F(Permissions, AnyNonZeroAskByteAsksAndNilIsPassedOn) {
  auto target = pf::makeString("com.example.Target");
  checkSIPforAppIdentifier(target.get(), static_cast<OVBool>(0x80));
  checkSIPforAppIdentifier(target.get(), 2);
  // nil reaches the platform as nil; its status goes through the same table.
  standin::setAutomationStatus("*", -1743);
  EXPECT_EQ(checkSIPforAppIdentifier(nullptr, 0), 0);

  auto asked = standin::calls("AEDeterminePermissionToAutomateTarget");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].args[3], "YES");
  EXPECT_EQ(asked[1].args[3], "YES");
  EXPECT_EQ(asked[2].args, (std::vector<std::string>{"(nil)", "0x2A2A2A2A", "0x2A2A2A2A", "NO"}));
  EXPECT_EQ(standin::logLines(), (std::vector<std::string>{
                                     "SIP check successfull for app with id 'com.example.Target'",
                                     "SIP check successfull for app with id 'com.example.Target'",
                                     "User didn't allow usage for app with id '(null)'",
                                 }));
}

TEST_F(Permissions, StatusesCanBeScriptedFromTheEnvironment) {
  setenv("ORVANE_AUTOMATION", "com.example.Refused=-1743,*=-600,broken,com.example.Bad=x", 1);
  auto refused = pf::makeString("com.example.Refused");
  auto other = pf::makeString("com.example.Other");
  auto bad = pf::makeString("com.example.Bad");
  EXPECT_EQ(checkSIPforAppIdentifier(refused.get(), 0), 0);
  EXPECT_EQ(checkSIPforAppIdentifier(other.get(), 0), 1);
  EXPECT_EQ(checkSIPforAppIdentifier(bad.get(), 0), 1);
  // What the process scripts wins over the environment.
  standin::setAutomationStatus("com.example.Refused", 0);
  EXPECT_EQ(checkSIPforAppIdentifier(refused.get(), 0), 1);
  EXPECT_EQ(standin::logLines(), (std::vector<std::string>{
                                     "User didn't allow usage for app with id 'com.example.Refused'",
                                     "Not running app with id 'com.example.Other'",
                                     "Not running app with id 'com.example.Bad'",
                                     "SIP check successfull for app with id 'com.example.Refused'",
                                 }));
}

TEST_F(Permissions, AccessibilityAsksWithoutPromptAndOpensSettingsOnlyWhenUntrustedAndAsked) {
  const std::string settings = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  struct Case {
    const char* name;
    bool trusted;
    OVBool open;
    OVBool expected;
    bool opens;
  } cases[] = {
      {"trusted, open", true, 1, 1, false},
      {"trusted, no open", true, 0, 1, false},
      {"untrusted, open", false, 1, 0, true},
      {"untrusted, open with another non-zero byte", false, static_cast<OVBool>(0x40), 0, true},
      {"untrusted, no open", false, 0, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::clearJournal();
    standin::setAccessibilityTrusted(c.trusted);
    // Twice: nothing is remembered, every qualifying call opens the pane again.
    EXPECT_EQ(checkAccessibilityEnabled(c.open), c.expected);
    EXPECT_EQ(checkAccessibilityEnabled(c.open), c.expected);

    auto asked = standin::calls("AXIsProcessTrustedWithOptions");
    ASSERT_EQ(asked.size(), 2u);
    for (auto& a : asked) EXPECT_EQ(a.args, std::vector<std::string>{"AXTrustedCheckOptionPrompt=@NO"});
    EXPECT_TRUE(standin::calls("AX trust prompt shown").empty());
    auto opened = standin::calls("NSWorkspace openURL");
    EXPECT_EQ(opened.size(), c.opens ? 2u : 0u);
    for (auto& o : opened) EXPECT_EQ(o.args, std::vector<std::string>{settings});
  }
  EXPECT_TRUE(standin::logLines().empty());
}

TEST_F(Permissions, AccessibilityTrustCanBeScriptedFromTheEnvironment) {
  setenv("ORVANE_AX_TRUSTED", "1", 1);
  EXPECT_EQ(checkAccessibilityEnabled(1), 1);
  setenv("ORVANE_AX_TRUSTED", "0", 1);
  EXPECT_EQ(checkAccessibilityEnabled(0), 0);
  EXPECT_TRUE(standin::calls("NSWorkspace openURL").empty());
}

}  // namespace
