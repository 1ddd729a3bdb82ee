// Every free function of the seam follows the rule of a message to nil: nil,
// or an object of another kind, answers nil, NO or 0 and changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/alert.h"
#include "platform/apple_events.h"
#include "platform/apple_script.h"
#include "platform/bundle.h"
#include "platform/desktop.h"
#include "platform/notifications.h"
#include "platform/scripting_bridge.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "platform/workspace.h"

namespace {

// nil, and an object of a kind none of these functions takes.
class NilRule : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) stranger_ = pf::Number::makeInteger(7);
  }
  pf::Object* o() const { return stranger_.get(); }

 private:
  pf::Ref<> stranger_;
};

TEST_P(NilRule, ObjectAccessors) {
  EXPECT_FALSE(pf::isArray(o()));
  EXPECT_FALSE(pf::isDictionary(o()));
  EXPECT_EQ(pf::stringValue(o()), std::nullopt);
  EXPECT_FALSE(pf::isEqualToString(o(), o()));
  EXPECT_EQ(pf::arrayCount(o()), 0u);
  EXPECT_EQ(pf::arrayObjectAtIndex(o(), 0), nullptr);
  pf::arrayAddObject(o(), o());
  EXPECT_EQ(pf::dictionaryObjectForKey(o(), "key"), nullptr);
  EXPECT_EQ(pf::urlPath(o()), std::nullopt);
  EXPECT_EQ(pf::errorLocalizedDescription(o()), std::nullopt);
  EXPECT_EQ(pf::describe(nullptr), "(null)");
  EXPECT_EQ(pf::retain(nullptr), nullptr);
  pf::release(nullptr);
  EXPECT_EQ(pf::autorelease(nullptr), nullptr);
}

TEST(NilRuleKinds, AnImmutableArrayTakesNothing) {
  auto array = pf::Array::make({});
  auto item = pf::makeString("x");
  pf::arrayAddObject(array.get(), item.get());
  EXPECT_EQ(pf::arrayCount(array.get()), 0u);
}

TEST_P(NilRule, AlertsButtonsCellsAndFonts) {
  standin::clearJournal();
  pf::alert::setMessageText(o(), "m");
  pf::alert::setInformativeText(o(), "i");
  EXPECT_EQ(pf::alert::addButtonWithTitle(o(), "OK"), nullptr);
  pf::alert::setShowsSuppressionButton(o(), true);
  EXPECT_EQ(pf::alert::suppressionButton(o()), nullptr);
  EXPECT_EQ(pf::alert::runModal(o()), 0);
  pf::button::setKeyEquivalent(o(), "\r");
  EXPECT_EQ(pf::button::cell(o()), nullptr);
  EXPECT_EQ(pf::button::state(o()), 0);
  pf::buttonCell::setControlSize(o(), 1);
  pf::buttonCell::setFont(o(), o());
  EXPECT_TRUE(standin::calls().empty()) << "no alert was shown or answered";
}

TEST_P(NilRule, DescriptorsScriptsAndScriptingBridge) {
  EXPECT_EQ(pf::appleEventDescriptor::aeDesc(o()), nullptr);
  pf::Ref<> errorInfo;
  EXPECT_FALSE(pf::appleScript::executeAndReturnError(o(), &errorInfo));
  EXPECT_FALSE(errorInfo);
  EXPECT_FALSE(pf::sbApplication::selection(o()));
  EXPECT_FALSE(pf::sbObject::get(o()));
  EXPECT_FALSE(pf::sbElementArray::arrayByApplyingSelector(o(), pf::NSSelectorFromString("URL")));
}

TEST_P(NilRule, BundlesSoundsNotificationsAndWorkspace) {
  EXPECT_EQ(pf::bundle::localizedStringForKey(o(), "key", "value", "Table"), "");
  EXPECT_FALSE(pf::sound::play(o()));
  pf::userNotification::setTitle(o(), o());
  pf::userNotification::setInformativeText(o(), o());
  pf::userNotification::setSoundName(o(), o());
  pf::userNotificationCenter::setDelegate(o(), o());
  pf::userNotificationCenter::deliverNotification(o(), o());
  EXPECT_EQ(pf::runningApplication::bundleIdentifier(o()), nullptr);
  EXPECT_EQ(pf::runningApplication::bundleURL(o()), nullptr);
  EXPECT_FALSE(pf::workspace::openURL(o()));
}

INSTANTIATE_TEST_SUITE_P(NilOrAnotherKind, NilRule, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AnotherKind" : "Nil"; });

}  // namespace
