// The C++ form of the exported class NotifyDelegate, linked into the
// library: a stand-in object that adopts the centre's delegate protocol and
// answers with what the logic decides (orvane/notify_delegate.h).
#pragma once

#include "platform/standin/notifications.h"

class __attribute__((visibility("default"))) NotifyDelegate : public OVObject,
                                                              public pf::UserNotificationCenterDelegate {
 public:
  NotifyDelegate();
  bool userNotificationCenterShouldPresentNotification(pf::Object* center, pf::Object* notification) override;
  const char* className() const override;

 protected:
  ~NotifyDelegate() override;
};
