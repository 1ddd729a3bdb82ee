#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "include/orvane/orvane.h"
#include "platform/standin/classes/notify_delegate.h"
#include "platform/standin/notifications.h"
#include "platform/standin/objects.h"
#include "tests/orvane/desktop_fixture.h"

namespace {

// Other code's delegate: never presents.
class Silent : public OVObject, public pf::UserNotificationCenterDelegate {
 public:
  static pf::Ref<Silent> make() { return pf::Ref<Silent>::adopt(new Silent()); }
  bool userNotificationCenterShouldPresentNotification(pf::Object*, pf::Object*) override { return false; }
};

pf::UserNotificationCenter* center() {
  return pf::UserNotificationCenter::defaultUserNotificationCenter();
}

// Calls about notifications and the centre, in order, without arguments.
std::vector<std::string> notificationCalls() {
  std::vector<std::string> names;
  for (auto& c : standin::calls())
    if (c.name.rfind("NSUserNotification", 0) == 0) names.push_back(c.name);
  return names;
}

using Notifications = DesktopServices;

TEST_F(Notifications, OneNewNotificationPerCallWithTitleTextAndDefaultSound) {
  auto title = pf::makeString("Backup");
  auto text = pf::makeString("Done");
  showNotification(title.get(), text.get());
  showNotification(title.get(), text.get());

  auto delivered = standin::deliveredNotifications();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_NE(delivered[0], delivered[1]) << "equal texts, two notifications";
  for (auto* n : delivered) {
    EXPECT_EQ(n->title(), title.get()) << "the argument itself, unchanged";
    EXPECT_EQ(n->informativeText(), text.get());
    EXPECT_EQ(n->soundName(), pf::NSUserNotificationDefaultSoundName());
    EXPECT_EQ(n->retainCount(), 1) << "only the centre keeps it";
  }
  EXPECT_EQ(standin::presentedNotifications(), delivered) << "presented while the host is in front";

  const std::vector<std::string> oneCall = {
      "NSUserNotification init",
      "NSUserNotification setTitle",
      "NSUserNotification setInformativeText",
      "NSUserNotification setSoundName",
      "NSUserNotificationCenter setDelegate",
      "NSUserNotificationCenter deliverNotification",
      "NSUserNotificationCenter shouldPresentNotification",
      "NSUserNotificationCenter present",
  };
  std::vector<std::string> twoCalls = oneCall;
  twoCalls.insert(twoCalls.end(), oneCall.begin(), oneCall.end());
  EXPECT_EQ(notificationCalls(), twoCalls) << "nothing else is set, the delegate is set on every call";
  const standin::Call sound{"NSUserNotification setSoundName", {"DefaultSoundName"}};
  EXPECT_EQ(standin::calls(sound.name), (std::vector<standin::Call>{sound, sound}));
}

TEST_F(Notifications, TheDelegateIsMadeOnceAndKept) {
  OVObject* before = delegate;  // null unless an earlier test in this process posted
  auto title = pf::makeString("t");
  showNotification(title.get(), title.get());
  ASSERT_NE(delegate, nullptr);
  if (before) {
    EXPECT_EQ(delegate, before);
  }
  OVObject* first = delegate;
  EXPECT_STREQ(OVClassName(first), "NotifyDelegate");

  showNotification(title.get(), title.get());
  EXPECT_EQ(delegate, first);
  EXPECT_EQ(center()->delegate(), first);
  // Owned by the global alone; the centre does not retain its delegate.
  EXPECT_EQ(first->retainCount(), 1);
  standin::resetDesktopServices();
  EXPECT_EQ(first->retainCount(), 1) << "lives on after the centre forgets it";
}

// Host threads that post their first notifications at once still leave one
// delegate, the one in the global and on the centre. The global is cleared
// between rounds so every round is a first call again.
TEST_F(Notifications, FirstCallsFromTwoThreadsAtOnceMakeOneDelegate) {
  auto title = pf::makeString("at once");
  showNotification(title.get(), title.get());  // the platform's constants are made once, here
  for (int round = 0; round < 200; ++round) {
    standin::resetDesktopServices();
    OVRelease(delegate);
    delegate = nullptr;
    long before = standin::liveObjectCount();
    std::atomic<int> ready{0};
    auto post = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      showNotification(title.get(), title.get());
    };
    std::thread a(post), b(post);
    a.join();
    b.join();
    ASSERT_NE(delegate, nullptr);
    ASSERT_EQ(center()->delegate(), delegate) << "round " << round;
    // The two notifications the centre keeps for the test, and one delegate.
    ASSERT_EQ(standin::liveObjectCount() - before, 3) << "round " << round;
  }
}

TEST_F(Notifications, EveryCallPutsTheDelegateBack) {
  auto title = pf::makeString("first");
  showNotification(title.get(), title.get());
  OVObject* ours = delegate;

  auto other = Silent::make();
  center()->setDelegate(other.get());
  auto own = pf::UserNotification::make();
  center()->deliverNotification(own.get());
  EXPECT_TRUE(standin::presentedNotifications().size() == 1u) << "the other delegate said NO";

  auto second = pf::makeString("second");
  showNotification(second.get(), second.get());
  EXPECT_EQ(center()->delegate(), ours);
  auto presented = standin::presentedNotifications();
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[1]->title(), second.get());
}

TEST_F(Notifications, TheDelegatePresentsWhatTheHostPostedItself) {
  auto title = pf::makeString("via the library");
  showNotification(title.get(), title.get());

  auto own = pf::UserNotification::make();
  auto ownTitle = pf::makeString("posted by the host");
  own->setTitle(ownTitle.get());
  center()->deliverNotification(own.get());
  auto presented = standin::presentedNotifications();
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[1], own.get());

  // YES without looking at centre or notification.
  auto* ours = dynamic_cast<NotifyDelegate*>(delegate);
  ASSERT_NE(ours, nullptr);
  EXPECT_TRUE(ours->userNotificationCenterShouldPresentNotification(nullptr, nullptr));
}

TEST_F(Notifications, NilTitleAndTextAreSetUnchanged) {
  showNotification(nullptr, nullptr);
  auto delivered = standin::deliveredNotifications();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0]->title(), nullptr);
  EXPECT_EQ(delivered[0]->informativeText(), nullptr);
  EXPECT_EQ(delivered[0]->soundName(), pf::NSUserNotificationDefaultSoundName());
}

// Another thread's delegate that, while the centre asks it, is taken off
// the centre and given up by its owner on that thread, the right order for
// a delegate the centre does not own. Its memory is kept, to see whether the
// centre calls it once it is gone.
class GoneWhileAsked : public OVObject, public pf::UserNotificationCenterDelegate {
 public:
  std::atomic<bool> asked{false}, givenUp{false}, gone{false}, calledWhenGone{false};
  bool userNotificationCenterShouldPresentNotification(pf::Object*, pf::Object*) override {
    asked = true;
    while (!givenUp) std::this_thread::yield();
    return true;
  }
  void userNotificationCenterDidDeliverNotification(pf::Object*, pf::Object*) override {
    if (gone) calledWhenGone = true;
  }

 protected:
  void dealloc() override { gone = true; }
};

TEST_F(Notifications, ADelegateGivenUpOnAnotherThreadWhileAskedIsNotCalledOnceGone) {
  auto* other = new GoneWhileAsked();
  center()->setDelegate(other);
  std::thread owner([&] {
    while (!other->asked) std::this_thread::yield();
    center()->setDelegate(nullptr);
    OVRelease(other);
    other->givenUp = true;
  });
  auto own = pf::UserNotification::make();
  center()->deliverNotification(own.get());
  owner.join();
  EXPECT_FALSE(other->calledWhenGone) << "the centre called a delegate that was gone";
  EXPECT_TRUE(other->gone) << "given up by the centre after the delivery";
  delete other;  // dealloc kept it
}

TEST_F(Notifications, WithoutADelegateTheCentreDoesNotPresentForTheHostInFront) {
  auto own = pf::UserNotification::make();
  center()->deliverNotification(own.get());
  EXPECT_EQ(standin::deliveredNotifications().size(), 1u);
  EXPECT_TRUE(standin::presentedNotifications().empty());
}

}  // namespace
