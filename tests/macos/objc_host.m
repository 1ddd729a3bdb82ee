// An Objective-C host's use of the public header, compiled (not run) for
// macOS: it passes its NSString objects and receives its objects back
// without a cast, as OVObject * is id there.
#include "orvane/orvane.h"

#if defined(ORVANE_STUB_SDK)
#include <orvane_sdk/Frameworks.h>
#else
#import <Foundation/Foundation.h>
#endif

static void onKey(id event) {
  (void)event;
}

void OVObjectiveCHostUsesTheHeader(NSString* identifier, NSString* title, NSString* path) {
  BOOL allowed = checkSIPforAppIdentifier(identifier, NO);
  NSArray* selected = getFinderSelectedFiles();
  id monitor = addKeyboardMonitor(onKey);
  removeMonitor(monitor);
  showNotification(title, path);
  playSound(path);
  id<NSUserNotificationCenterDelegate> centreDelegate = delegate;
  (void)allowed;
  (void)selected;
  (void)centreDelegate;
  (void)isFrontMostApplication(identifier);
  (void)loginItemSetEnabled(identifier, YES);
  moveToApplicationFolder();
}
