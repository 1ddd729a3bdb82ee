/* Our declarations of the Objective-C classes, protocols, functions and
 * constants of Foundation, AppKit and the other frameworks the bridge uses,
 * each as the platform's documentation gives its declaration (macOS 10.14
 * and later). Only what the bridge calls is here: a method nobody declared
 * cannot be sent by accident, and a framework function nobody listed fails
 * the link. Methods that raise on bad input are declared as they are; the
 * bridge never hands them that input. */
#ifndef OV_SDK_FRAMEWORKS_H
#define OV_SDK_FRAMEWORKS_H

#include <objc/objc.h>
#include <stddef.h>
#include <stdint.h>

#ifndef __OBJC__
#error "Objective-C declarations"
#endif

#ifdef __cplusplus
#define OV_EXTERN_C extern "C"
#else
#define OV_EXTERN_C extern
#endif

/* ---- Scalar types (Foundation, MacTypes, Core Foundation). */
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;
typedef struct _NSZone NSZone;
typedef unsigned char Boolean;
typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode DescType;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef uint32_t UInt32;
typedef double CGFloat;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;

#define NS_ROOT_CLASS __attribute__((objc_root_class))
#define NSNotFound ((NSInteger)0x7fffffffffffffffL)

typedef struct _NSRange {
  NSUInteger location;
  NSUInteger length;
} NSRange;

/* ---- The root class and protocol (the Objective-C runtime's NSObject). */
@class NSString;

@protocol NSCopying
@end

@protocol NSObject
- (BOOL)isEqual:(id)object;
- (BOOL)isKindOfClass:(Class)aClass;
- (instancetype)retain;
- (oneway void)release;
- (instancetype)autorelease;
- (NSUInteger)retainCount;
- (NSString*)description;
@end

NS_ROOT_CLASS
@interface NSObject <NSObject> {
  Class isa;
}
+ (instancetype)alloc;
+ (Class)class;
- (instancetype)init;
- (void)dealloc;
@end

/* ---- Foundation: strings, collections, values. */
typedef NSUInteger NSStringEncoding;
enum { NSUTF8StringEncoding = 4 };

@class NSArray, NSCharacterSet, NSData, NSDictionary, NSError, NSURL;

@interface NSString : NSObject
+ (instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
- (instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)len encoding:(NSStringEncoding)encoding;
- (const char*)UTF8String;
- (NSUInteger)length;
- (NSUInteger)lengthOfBytesUsingEncoding:(NSStringEncoding)enc;
- (BOOL)isEqualToString:(NSString*)aString;
- (NSArray*)pathComponents;
- (NSString*)pathExtension;
- (NSString*)lastPathComponent;
- (NSString*)stringByDeletingLastPathComponent;
- (NSString*)stringByAppendingPathComponent:(NSString*)str;
- (NSString*)stringByStandardizingPath;
- (NSString*)stringByResolvingSymlinksInPath;
- (const char*)fileSystemRepresentation;
@end

@interface NSArray : NSObject
- (NSUInteger)count;
- (id)objectAtIndex:(NSUInteger)index;
@end

@interface NSMutableArray : NSArray
- (void)addObject:(id)anObject;
@end

@interface NSDictionary : NSObject
+ (instancetype)dictionaryWithObjects:(const id[])objects forKeys:(const id<NSCopying>[])keys count:(NSUInteger)cnt;
- (id)objectForKey:(id)aKey;
@end

@interface NSNumber : NSObject
+ (NSNumber*)numberWithBool:(BOOL)value;
- (unsigned long long)unsignedLongLongValue;
@end

@interface NSData : NSObject
+ (instancetype)dataWithBytes:(const void*)bytes length:(NSUInteger)length;
@end

@interface NSURL : NSObject
+ (NSURL*)fileURLWithPath:(NSString*)path;
+ (instancetype)URLWithString:(NSString*)URLString;
- (NSString*)path;
- (BOOL)isFileURL;
@end

@interface NSError : NSObject
- (NSString*)localizedDescription;
@end

typedef NSUInteger NSPropertyListReadOptions;
typedef NSUInteger NSPropertyListFormat;
@interface NSPropertyListSerialization : NSObject
+ (id)propertyListWithData:(NSData*)data
                   options:(NSPropertyListReadOptions)opt
                    format:(NSPropertyListFormat*)format
                     error:(NSError**)error;
@end

/* ---- Foundation: files, paths, defaults, bundles, process. */
@interface NSFileManager : NSObject
+ (NSFileManager*)defaultManager;
- (BOOL)fileExistsAtPath:(NSString*)path isDirectory:(BOOL*)isDirectory;
- (BOOL)isWritableFileAtPath:(NSString*)path;
- (NSArray*)contentsOfDirectoryAtPath:(NSString*)path error:(NSError**)error;
- (BOOL)copyItemAtPath:(NSString*)srcPath toPath:(NSString*)dstPath error:(NSError**)error;
- (BOOL)removeItemAtPath:(NSString*)path error:(NSError**)error;
- (BOOL)moveItemAtPath:(NSString*)srcPath toPath:(NSString*)dstPath error:(NSError**)error;
- (NSDictionary*)attributesOfItemAtPath:(NSString*)path error:(NSError**)error;
- (BOOL)trashItemAtURL:(NSURL*)url resultingItemURL:(NSURL**)outResultingURL error:(NSError**)error;
- (NSString*)stringWithFileSystemRepresentation:(const char*)str length:(NSUInteger)len;
@end

typedef NSString* NSFileAttributeKey;
OV_EXTERN_C NSFileAttributeKey const NSFileSystemNumber;
OV_EXTERN_C NSFileAttributeKey const NSFileSystemFileNumber;

typedef NSUInteger NSSearchPathDirectory;
typedef NSUInteger NSSearchPathDomainMask;
OV_EXTERN_C NSArray* NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                         NSSearchPathDomainMask domainMask, BOOL expandTilde);

@interface NSUserDefaults : NSObject
+ (NSUserDefaults*)standardUserDefaults;
- (BOOL)boolForKey:(NSString*)defaultName;
- (void)setBool:(BOOL)value forKey:(NSString*)defaultName;
@end

@interface NSBundle : NSObject
+ (NSBundle*)mainBundle;
+ (NSBundle*)bundleForClass:(Class)aClass;
- (NSString*)bundlePath;
- (NSString*)executablePath;
- (NSString*)localizedStringForKey:(NSString*)key value:(NSString*)value table:(NSString*)tableName;
@end

@interface NSThread : NSObject
+ (BOOL)isMainThread;
@end

@interface NSProcessInfo : NSObject
+ (NSProcessInfo*)processInfo;
- (int)processIdentifier;
@end

OV_EXTERN_C void NSLog(NSString* format, ...);
OV_EXTERN_C SEL NSSelectorFromString(NSString* aSelectorName);

/* ---- Foundation: Apple events and AppleScript. */
typedef struct OpaqueAEDataStorageType* AEDataStorageType;
typedef AEDataStorageType* AEDataStorage;
typedef struct AEDesc {
  DescType descriptorType;
  AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc AEAddressDesc;

@interface NSAppleEventDescriptor : NSObject
+ (NSAppleEventDescriptor*)descriptorWithBundleIdentifier:(NSString*)bundleIdentifier;
- (const AEDesc*)aeDesc;
@end

@interface NSAppleScript : NSObject
- (instancetype)initWithSource:(NSString*)source;
- (NSAppleEventDescriptor*)executeAndReturnError:(NSDictionary**)errorInfo;
@end

/* ---- Foundation: user notifications (deprecated from macOS 11 in favour of
 * the UserNotifications framework; still present). */
@class NSUserNotificationCenter;

@interface NSUserNotification : NSObject
- (void)setTitle:(NSString*)title;
- (void)setInformativeText:(NSString*)informativeText;
- (void)setSoundName:(NSString*)soundName;
@end

@protocol NSUserNotificationCenterDelegate <NSObject>
@optional
- (BOOL)userNotificationCenter:(NSUserNotificationCenter*)center
     shouldPresentNotification:(NSUserNotification*)notification;
@end

@interface NSUserNotificationCenter : NSObject
+ (NSUserNotificationCenter*)defaultUserNotificationCenter;
- (void)setDelegate:(id<NSUserNotificationCenterDelegate>)delegate;
- (void)deliverNotification:(NSUserNotification*)notification;
@end

OV_EXTERN_C NSString* const NSUserNotificationDefaultSoundName;

/* ---- AppKit. */
typedef double NSAppKitVersion;
OV_EXTERN_C const NSAppKitVersion NSAppKitVersionNumber;

@interface NSRunningApplication : NSObject
- (NSString*)bundleIdentifier;
- (NSURL*)bundleURL;
@end

@interface NSWorkspace : NSObject
+ (NSWorkspace*)sharedWorkspace;
- (NSRunningApplication*)frontmostApplication;
- (NSArray*)runningApplications;
- (BOOL)openURL:(NSURL*)url;
@end

@interface NSSound : NSObject
- (instancetype)initWithContentsOfFile:(NSString*)path byReference:(BOOL)byRef;
- (BOOL)play;
@end

@class NSEvent;
typedef unsigned long long NSEventMask;
@interface NSEvent : NSObject
+ (id)addGlobalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(void (^)(NSEvent* event))block;
+ (void)removeMonitor:(id)eventMonitor;
@end

@interface NSFont : NSObject
+ (NSFont*)systemFontOfSize:(CGFloat)fontSize;
+ (CGFloat)smallSystemFontSize;
@end

typedef NSUInteger NSControlSize;
typedef NSInteger NSControlStateValue;
@interface NSCell : NSObject
- (void)setControlSize:(NSControlSize)controlSize;
- (void)setFont:(NSFont*)font;
@end

@interface NSButton : NSObject
- (void)setKeyEquivalent:(NSString*)keyEquivalent;
- (id)cell;
- (NSControlStateValue)state;
@end

typedef NSInteger NSModalResponse;
@interface NSAlert : NSObject
- (void)setMessageText:(NSString*)messageText;
- (void)setInformativeText:(NSString*)informativeText;
- (NSButton*)addButtonWithTitle:(NSString*)title;
- (void)setShowsSuppressionButton:(BOOL)showsSuppressionButton;
- (NSButton*)suppressionButton;
- (NSModalResponse)runModal;
@end

@interface NSApplication : NSObject
- (BOOL)isActive;
- (void)activateIgnoringOtherApps:(BOOL)flag;
@end
OV_EXTERN_C NSApplication* NSApp;

/* ---- ScriptingBridge. */
@interface SBObject : NSObject
- (id)get;
@end

@interface SBElementArray : NSMutableArray
- (NSArray*)arrayByApplyingSelector:(SEL)selector;
@end

@interface SBApplication : SBObject
- (instancetype)initWithBundleIdentifier:(NSString*)ident;
- (void)setDelegate:(id)delegate;
@end

/* ---- ApplicationServices (HIServices): accessibility trust. */
OV_EXTERN_C const CFStringRef kAXTrustedCheckOptionPrompt;
OV_EXTERN_C Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);

/* ---- CoreServices (AE): automation permission, macOS 10.14 and later. */
OV_EXTERN_C OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                                           AEEventID theAEEventID, Boolean askUserIfNeeded);

/* ---- ServiceManagement. */
OV_EXTERN_C Boolean SMLoginItemSetEnabled(CFStringRef identifier, Boolean enabled);

/* ---- Security: Authorization Services. */
typedef const char* AuthorizationString;
typedef struct {
  AuthorizationString name;
  size_t valueLength;
  void* value;
  UInt32 flags;
} AuthorizationItem;
typedef struct {
  UInt32 count;
  AuthorizationItem* items;
} AuthorizationItemSet;
typedef AuthorizationItemSet AuthorizationRights;
typedef AuthorizationItemSet AuthorizationEnvironment;
typedef UInt32 AuthorizationFlags;
typedef const struct AuthorizationOpaqueRef* AuthorizationRef;
OV_EXTERN_C OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                                         AuthorizationFlags flags, AuthorizationRef* authorization);
OV_EXTERN_C OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                             const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                             AuthorizationRights** authorizedRights);
OV_EXTERN_C OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

/* ---- libdispatch. The main queue is a data symbol of libdispatch;
 * dispatch_get_main_queue() answers its address. */
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef void (*dispatch_function_t)(void*);
OV_EXTERN_C struct dispatch_queue_s _dispatch_main_q;
static inline dispatch_queue_t dispatch_get_main_queue(void) {
  return &_dispatch_main_q;
}
OV_EXTERN_C void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

#endif
