// The two Objective-C classes the library exports. Neither has +load or
// +initialize: nothing of the library runs at load time.
#include "platform/macos/classes.h"

#include "platform/macos/abi.h"

@implementation NotifyDelegate
// Every notification is presented, also while the host is frontmost.
- (BOOL)userNotificationCenter:(NSUserNotificationCenter*)center
     shouldPresentNotification:(NSUserNotification*)notification {
  (void)center;
  (void)notification;
  return YES;
}
@end

@implementation Wendrel
+ (NSBundle*)bundle {
  return [NSBundle bundleForClass:self];
}
@end
