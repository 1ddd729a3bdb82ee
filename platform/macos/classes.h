// The library's exported Objective-C classes.
#pragma once

#include "platform/macos/frameworks.h"

#define OV_EXPORT_CLASS __attribute__((visibility("default")))

// The notification centre's delegate.
OV_EXPORT_CLASS
@interface NotifyDelegate : NSObject <NSUserNotificationCenterDelegate>
@end

// Anchors the lookup of the relocation texts: +bundle is the bundle that
// holds this class, the library's own.
OV_EXPORT_CLASS
@interface Wendrel : NSObject
+ (NSBundle*)bundle;
@end
