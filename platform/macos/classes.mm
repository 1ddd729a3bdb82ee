// The two Objective-C classes the library exports, and platform/classes.h.
// What each does is the logic's (orvane/notify_delegate.h,
// relocation/wendrel.h); the classes only call it. Neither has +load or
// +initialize: nothing of the library runs at load time.
#include "platform/macos/classes.h"

#include "orvane/notify_delegate.h"
#include "platform/classes.h"
#include "platform/macos/abi.h"
#include "platform/macos/bridge.h"
#include "relocation/wendrel.h"

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
@implementation NotifyDelegate
- (BOOL)userNotificationCenter:(NSUserNotificationCenter*)center
     shouldPresentNotification:(NSUserNotification*)notification {
  return ov::NotifyDelegateShouldPresentNotification(pf::mac::OBJ(center), pf::mac::OBJ(notification)) ? YES : NO;
}
@end
#pragma clang diagnostic pop

@implementation Wendrel
+ (NSBundle*)bundle {
  return (NSBundle*)pf::mac::ID(ov::WendrelBundle(reinterpret_cast<pf::Class>(self)));
}
@end

namespace pf {

Ref<Object> NotifyDelegateAllocInit() {
  return mac::adopted([[NotifyDelegate alloc] init]);
}

Class WendrelClass() {
  return reinterpret_cast<Class>([Wendrel class]);
}

}  // namespace pf
