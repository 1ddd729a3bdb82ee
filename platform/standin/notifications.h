// The stand-in's notification objects: NSUserNotification, the centre and
// its delegate protocol as C++ classes behind the free functions of
// platform/notifications.h. Private to the stand-in, its tests and the C++
// form of NotifyDelegate.
#pragma once

#include "platform/notifications.h"
#include "platform/standin/objects.h"

namespace pf {
class UserNotification : public Object {
 public:
  // alloc, init: a new, empty notification.
  static Ref<UserNotification> make();
  void setTitle(Object* title);
  void setInformativeText(Object* informativeText);
  void setSoundName(Object* soundName);
  Object* title() const { return title_.get(); }
  Object* informativeText() const { return text_.get(); }
  Object* soundName() const { return sound_.get(); }
  const char* className() const override { return "NSUserNotification"; }

 private:
  UserNotification() = default;
  Ref<Object> title_, text_, sound_;
};

class UserNotificationCenter;

// NSUserNotificationCenterDelegate. Every method is optional: the defaults
// here are what the platform does for a delegate that leaves one out (a
// notification is then not presented while the application is frontmost).
class UserNotificationCenterDelegate {
 public:
  virtual bool userNotificationCenterShouldPresentNotification(Object* center, Object* notification);
  virtual void userNotificationCenterDidDeliverNotification(Object* center, Object* notification);
  virtual void userNotificationCenterDidActivateNotification(Object* center, Object* notification);

 protected:
  virtual ~UserNotificationCenterDelegate();
};

class UserNotificationCenter : public Object {
 public:
  // defaultUserNotificationCenter: the process's one centre, kept by the
  // platform for the life of the process.
  static UserNotificationCenter* defaultUserNotificationCenter();
  // The delegate property, not retained (assign). The centre consults an
  // object only when it adopts UserNotificationCenterDelegate.
  virtual void setDelegate(Object* delegate) = 0;
  virtual Object* delegate() const = 0;
  // deliverNotification:: delivered now, not scheduled; the centre keeps it.
  virtual void deliverNotification(UserNotification* notification) = 0;
  const char* className() const override { return "NSUserNotificationCenter"; }

 protected:
  UserNotificationCenter() = default;
};

}  // namespace pf
