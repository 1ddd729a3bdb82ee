// What the notification centre's delegate, NotifyDelegate, does: presents
// every notification, also while the host is the frontmost application.
// The class itself is the backend's (platform/classes.h): a C++ class on
// Linux, an Objective-C class on macOS; both call this.
#pragma once

#include "platform/objects.h"

namespace ov {

// userNotificationCenter:shouldPresentNotification:: YES for every centre
// and every notification, without looking at either.
bool NotifyDelegateShouldPresentNotification(pf::Object* center, pf::Object* notification);

}  // namespace ov
