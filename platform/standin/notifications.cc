// The notification centre: asks its delegate whether to present each
// notification it is handed, and records both. Like the platform's, it keeps
// no notification in the process once it is delivered; while a test keeps
// records it holds them too, for the test to read back. The host is taken to be
// the frontmost application, so without a delegate answering YES nothing is
// presented, as the platform does for the application in front.
#include "platform/standin/notifications.h"

#include <mutex>

#include "platform/standin/desktop_state.h"
#include "platform/standin/fork_safety.h"
#include "platform/standin/journal.h"

namespace pf {

Object* NSUserNotificationDefaultSoundName() {
  // Made on first use and kept, as the platform's constant lives for the
  // process.
  static Object* const name = String::make("DefaultSoundName").leak();
  return name;
}

Ref<UserNotification> UserNotification::make() {
  auto n = Ref<UserNotification>::adopt(new UserNotification());
  standin::record("NSUserNotification init", {describe(n.get())});
  return n;
}
void UserNotification::setTitle(Object* title) {
  noteArgumentRetainCount("NSUserNotification setTitle", title);
  standin::record("NSUserNotification setTitle", {describe(title)});
  title_ = Ref<Object>::retain(title);
}
void UserNotification::setInformativeText(Object* informativeText) {
  noteArgumentRetainCount("NSUserNotification setInformativeText", informativeText);
  standin::record("NSUserNotification setInformativeText", {describe(informativeText)});
  text_ = Ref<Object>::retain(informativeText);
}
void UserNotification::setSoundName(Object* soundName) {
  standin::record("NSUserNotification setSoundName", {describe(soundName)});
  sound_ = Ref<Object>::retain(soundName);
}

UserNotificationCenterDelegate::~UserNotificationCenterDelegate() = default;
bool UserNotificationCenterDelegate::userNotificationCenterShouldPresentNotification(Object*, Object*) {
  return false;
}
void UserNotificationCenterDelegate::userNotificationCenterDidDeliverNotification(Object*, Object*) {}
void UserNotificationCenterDelegate::userNotificationCenterDidActivateNotification(Object*, Object*) {}

namespace {

class Center : public UserNotificationCenter {
 public:
  void setDelegate(Object* delegate) override {
    standin::record("NSUserNotificationCenter setDelegate", {describe(delegate)});
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }
  Object* delegate() const override {
    std::lock_guard lock(mutex_);
    return delegate_;
  }

  void deliverNotification(UserNotification* n) override {
    if (!n) return;
    standin::record("NSUserNotificationCenter deliverNotification",
                    {describe(n), describe(n->title()), describe(n->informativeText()), describe(n->soundName())});
    bool keep = standin::recordsKept();
    Ref<Object> current;
    {
      std::lock_guard lock(mutex_);
      if (keep) delivered_.push_back(Ref<UserNotification>::retain(n));
      // Held for the delivery: its owner may take it off the centre and give
      // it up on another thread meanwhile, as a delegate the centre does not
      // own may be.
      current = Ref<Object>::retain(delegate_);
    }
    // The delegate is asked outside the lock: it may talk to the centre.
    auto* protocol = dynamic_cast<UserNotificationCenterDelegate*>(current.get());
    bool present = protocol && protocol->userNotificationCenterShouldPresentNotification(this, n);
    standin::record("NSUserNotificationCenter shouldPresentNotification",
                    {describe(n), protocol ? describe(current.get()) : "(no delegate)", present ? "YES" : "NO"});
    if (present) {
      if (keep) {
        std::lock_guard lock(mutex_);
        presented_.push_back(n);
      }
      standin::record("NSUserNotificationCenter present",
                      {describe(n), describe(n->title()), describe(n->informativeText()), describe(n->soundName())});
    }
    if (protocol) protocol->userNotificationCenterDidDeliverNotification(this, n);
  }

  std::vector<UserNotification*> delivered() const {
    std::lock_guard lock(mutex_);
    std::vector<UserNotification*> out;
    for (auto& n : delivered_) out.push_back(n.get());
    return out;
  }
  std::vector<UserNotification*> presented() const {
    std::lock_guard lock(mutex_);
    return presented_;
  }
  void reset() {
    std::vector<Ref<UserNotification>> old;
    {
      std::lock_guard lock(mutex_);
      delegate_ = nullptr;
      presented_.clear();
      old.swap(delivered_);
    }
  }

 private:
  mutable standin::ForkSafeMutex mutex_;
  Object* delegate_ = nullptr;
  std::vector<Ref<UserNotification>> delivered_;
  std::vector<UserNotification*> presented_;  // a subset of delivered_
};

Center& defaultCenter() {
  // Never destroyed: the platform keeps it for the life of the process.
  static Center* center = new Center();
  return *center;
}

}  // namespace

UserNotificationCenter* UserNotificationCenter::defaultUserNotificationCenter() {
  return &defaultCenter();
}

namespace userNotification {
Ref<Object> allocInit() {
  return UserNotification::make();
}
void setTitle(Object* notification, Object* title) {
  if (auto* n = as<UserNotification>(notification)) n->setTitle(title);
}
void setInformativeText(Object* notification, Object* informativeText) {
  if (auto* n = as<UserNotification>(notification)) n->setInformativeText(informativeText);
}
void setSoundName(Object* notification, Object* soundName) {
  if (auto* n = as<UserNotification>(notification)) n->setSoundName(soundName);
}
}  // namespace userNotification

namespace userNotificationCenter {
Object* defaultUserNotificationCenter() {
  return UserNotificationCenter::defaultUserNotificationCenter();
}
void setDelegate(Object* center, Object* delegate) {
  if (auto* c = as<UserNotificationCenter>(center)) c->setDelegate(delegate);
}
void deliverNotification(Object* center, Object* notification) {
  if (auto* c = as<UserNotificationCenter>(center)) c->deliverNotification(as<UserNotification>(notification));
}
}  // namespace userNotificationCenter

}  // namespace pf

namespace standin {

std::vector<pf::UserNotification*> deliveredNotifications() {
  return pf::defaultCenter().delivered();
}
std::vector<pf::UserNotification*> presentedNotifications() {
  return pf::defaultCenter().presented();
}

namespace detail {
void resetNotificationCenter() {
  pf::defaultCenter().reset();
}
}  // namespace detail

}  // namespace standin
