// The notification centre's delegate: presents every notification, also
// while the host is the frontmost application. Exported as a class.
#pragma once

#include "platform/notifications.h"
#include "platform/objects.h"

class __attribute__((visibility("default"))) NotifyDelegate : public OVObject,
                                                              public pf::UserNotificationCenterDelegate {
 public:
  NotifyDelegate();
  // YES for every centre and every notification, without looking at either.
  bool userNotificationCenterShouldPresentNotification(pf::UserNotificationCenter* center,
                                                       pf::UserNotification* notification) override;
  const char* className() const override;

 protected:
  ~NotifyDelegate() override;
};
