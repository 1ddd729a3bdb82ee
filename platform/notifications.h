// Seam: user notifications (NSUserNotification, NSUserNotificationCenter and
// its delegate protocol).
//
// May live here: making a notification and handing it to the process's
// default centre. The stand-in's centre keeps what it was given, asks its
// delegate whether to present each notification, and records both
// (standin/desktop_scripting.h reads them back).
#pragma once

#include "platform/objects.h"

namespace pf {

// The platform's default notification sound name.
extern Object* const NSUserNotificationDefaultSoundName;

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
  virtual bool userNotificationCenterShouldPresentNotification(UserNotificationCenter* center,
                                                               UserNotification* notification);
  virtual void userNotificationCenterDidDeliverNotification(UserNotificationCenter* center,
                                                            UserNotification* notification);
  virtual void userNotificationCenterDidActivateNotification(UserNotificationCenter* center,
                                                             UserNotification* notification);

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
