// Seam: user notifications (NSUserNotification, NSUserNotificationCenter).
//
// May live here: making a notification and handing it to the process's
// default centre. The stand-in's centre keeps what it was given, asks its
// delegate whether to present each notification, and records both
// (standin/desktop_scripting.h reads them back). The delegate is the
// library's own class, NotifyDelegate (platform/classes.h).
#pragma once

#include "platform/objects.h"

namespace pf {

// NSUserNotificationDefaultSoundName: the platform's default notification
// sound name, its own constant, not owned.
Object* NSUserNotificationDefaultSoundName();

namespace userNotification {
// [[NSUserNotification alloc] init]: a new, empty notification.
Ref<Object> allocInit();
void setTitle(Object* notification, Object* title);
void setInformativeText(Object* notification, Object* informativeText);
void setSoundName(Object* notification, Object* soundName);
}  // namespace userNotification

namespace userNotificationCenter {
// defaultUserNotificationCenter: the process's one centre, kept by the
// platform for the life of the process.
Object* defaultUserNotificationCenter();
// The delegate property, not retained (assign).
void setDelegate(Object* center, Object* delegate);
// deliverNotification:: delivered now, not scheduled; the centre keeps it.
void deliverNotification(Object* center, Object* notification);
}  // namespace userNotificationCenter

}  // namespace pf
