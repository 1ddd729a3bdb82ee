// Ownership at the boundary of the desktop exports: arguments borrowed,
// results not owned by the caller, the delegate kept for the process.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "include/orvane/orvane.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "platform/standin/scripting.h"
#include "tests/orvane/desktop_fixture.h"

namespace {

void ignore(OVObject*) {}

using Ownership = DesktopServices;

TEST_F(Ownership, ObjectArgumentsAreBackWhereTheyWere) {
  struct Case {
    const char* name;
    std::function<void(OVObject*)> call;
  } cases[] = {
      {"checkSIPforAppIdentifier allowed", [](OVObject* o) { checkSIPforAppIdentifier(o, 1); }},
      {"checkSIPforAppIdentifier refused",
       [](OVObject* o) {
         standin::setAutomationStatus("com.example.Arg", -1743);
         checkSIPforAppIdentifier(o, 0);
       }},
      {"removeMonitor with a stranger", [](OVObject* o) { removeMonitor(o); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto arg = pf::makeString("com.example.Arg");
    OVRetain(arg.get());  // a host holding two references
    c.call(arg.get());
    EXPECT_EQ(arg->retainCount(), 2);
    OVRelease(arg.get());
  }
}

// The export holds a reference of its own while the platform works with the
// argument: the platform call sees one more than the caller's.
TEST_F(Ownership, EachExportHoldsItsArgumentAtThePlatformCall) {
  standin::setFrontmostApplication("com.example.Arg");
  struct Case {
    const char* name;
    const char* platformCall;
    std::function<void(OVObject*)> call;
  } cases[] = {
      {"checkSIPforAppIdentifier", "NSAppleEventDescriptor descriptorWithBundleIdentifier",
       [](OVObject* o) { checkSIPforAppIdentifier(o, 0); }},
      {"isFrontMostApplication", "NSString isEqualToString", [](OVObject* o) { isFrontMostApplication(o); }},
      {"loginItemSetEnabled", "SMLoginItemSetEnabled", [](OVObject* o) { loginItemSetEnabled(o, 0); }},
      {"playSound", "NSSound initWithContentsOfFile", [](OVObject* o) { playSound(o); }},
      {"showNotification title", "NSUserNotification setTitle", [](OVObject* o) { showNotification(o, nullptr); }},
      {"showNotification text", "NSUserNotification setInformativeText",
       [](OVObject* o) { showNotification(nullptr, o); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::clearJournal();
    auto arg = pf::makeString("com.example.Arg");
    c.call(arg.get());
    EXPECT_EQ(standin::argumentRetainCounts(c.platformCall), std::vector<long>{2}) << "the caller's and the export's";
  }
  standin::setFrontmostApplication(std::nullopt);

  // The token the platform holds, plus the export's own for the call.
  OVObject* token = addKeyboardMonitor(ignore);
  standin::clearJournal();
  removeMonitor(token);
  EXPECT_EQ(standin::argumentRetainCounts("NSEvent removeMonitor"), std::vector<long>{2});
}

TEST_F(Ownership, NotificationTextsAreHeldOnlyByTheDeliveredNotification) {
  auto title = pf::makeString("title");
  auto text = pf::makeString("text");
  showNotification(title.get(), text.get());
  EXPECT_EQ(title->retainCount(), 2) << "the caller's and the notification's";
  EXPECT_EQ(text->retainCount(), 2);
  standin::resetDesktopServices();  // the centre forgets the notification
  EXPECT_EQ(title->retainCount(), 1);
  EXPECT_EQ(text->retainCount(), 1);
}

TEST_F(Ownership, FinderArrayIsAutoreleasedOnce) {
  standin::setFinderSelection(std::vector<std::string>{"/a"});
  void* pool = OVAutoreleasePoolPush();
  OVObject* files = getFinderSelectedFiles();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(OVRetainCount(files), 1);
  OVRetain(files);  // a host keeping it past the pool
  OVAutoreleasePoolPop(pool);
  EXPECT_EQ(OVRetainCount(files), 1) << "the pool gave up exactly one reference";
  OVRelease(files);
}

TEST_F(Ownership, MonitorTokenIsThePlatformsWithoutRetainOrAutorelease) {
  void* pool = OVAutoreleasePoolPush();
  OVObject* token = addKeyboardMonitor(ignore);
  EXPECT_EQ(OVRetainCount(token), 1) << "held by the platform alone";
  OVRetain(token);
  OVAutoreleasePoolPop(pool);
  EXPECT_EQ(OVRetainCount(token), 2) << "nothing was pending in the pool";

  removeMonitor(token);
  EXPECT_EQ(OVRetainCount(token), 1) << "the platform let go, the library held only for the call";
  OVRelease(token);
}

TEST_F(Ownership, DelegateOutlivesPoolsAndTheCentre) {
  void* pool = OVAutoreleasePoolPush();
  auto title = pf::makeString("t");
  showNotification(title.get(), title.get());
  OVAutoreleasePoolPop(pool);
  standin::resetDesktopServices();
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(OVRetainCount(delegate), 1);
  EXPECT_STREQ(OVClassName(delegate), "NotifyDelegate");
}

}  // namespace
