/* Our declarations of the Objective-C classes, protocols, functions and
 * constants of Foundation, AppKit and the other frameworks the bridge uses,
 * each as the platform's documentation gives its declaration (macOS 10.14
 * and later). Only what the bridge calls is here: a method nobody declared
 * cannot be sent by accident, and a framework function nobody listed fails
 * the link. */
#ifndef OV_SDK_FOUNDATION_H
#define OV_SDK_FOUNDATION_H

#include <objc/objc.h>
#include <stddef.h>
#include <stdint.h>

#ifndef __OBJC__
#error "Objective-C declarations"
#endif

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;
typedef struct _NSZone NSZone;

#define NS_ROOT_CLASS __attribute__((objc_root_class))
#define NS_RETURNS_RETAINED __attribute__((ns_returns_retained))

/* ---- The root class (the Objective-C runtime's NSObject). */
NS_ROOT_CLASS
@interface NSObject {
  Class isa;
}
+ (instancetype)alloc;
+ (Class)class;
- (instancetype)init;
- (instancetype)retain;
- (void)release;
- (instancetype)autorelease;
- (NSUInteger)retainCount;
- (Class)class;
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)isEqual:(id)object;
- (BOOL)respondsToSelector:(SEL)aSelector;
- (void)dealloc;
@end

@protocol NSObject
@end

/* ---- Bundles. */
@interface NSBundle : NSObject
+ (NSBundle*)bundleForClass:(Class)aClass;
+ (NSBundle*)mainBundle;
@end

/* ---- User notifications (deprecated from macOS 11 in favour of the
 * UserNotifications framework, which macOS 10.14 only has from 10.14). */
@class NSUserNotification;
@class NSUserNotificationCenter;

@protocol NSUserNotificationCenterDelegate <NSObject>
@optional
- (BOOL)userNotificationCenter:(NSUserNotificationCenter*)center
     shouldPresentNotification:(NSUserNotification*)notification;
@end

#endif
