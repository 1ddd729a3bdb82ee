// The library's exported Objective-C classes.
#pragma once

#include "platform/macos/frameworks.h"

#define OV_EXPORT_CLASS __attribute__((visibility("default")))

// The notification centre's delegate. Its protocol is deprecated from macOS
// 11, the arm64 slice's minimum; it is what macOS 10.14 offers.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
OV_EXPORT_CLASS
@interface NotifyDelegate : NSObject <NSUserNotificationCenterDelegate>
@end
#pragma clang diagnostic pop

// Anchors the lookup of the relocation texts: +bundle is the bundle that
// holds this class, the library's own.
OV_EXPORT_CLASS
@interface Wendrel : NSObject
+ (NSBundle*)bundle;
@end
