/*
 * The platform's object runtime as a host sees it from C.
 *
 * On macOS these are Foundation objects; here the Linux stand-in
 * (libovstandin.so) provides them. Every function accepts NULL (nil) and
 * answers NULL, 0 or NO for it, as a message to nil does.
 */
#ifndef ORVANE_OBJECTS_H
#define ORVANE_OBJECTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One byte: 0 is NO, anything else YES. Results are exactly 0 or 1. */
typedef signed char OVBool;

/* Any platform object: string, array, dictionary, number, URL, data, event,
 * monitor token, notification... */
typedef struct OVObject OVObject;

/* An object as the exports take and give it: id for an Objective-C host, so
 * it passes its own objects (an NSString *, say) and takes results without
 * a cast; OVObject * everywhere else. The library's own Objective-C++ keeps
 * the second form, which its C++ shares. */
#if defined(__OBJC__) && !defined(ORVANE_OPAQUE_OBJECTS)
typedef id OVObjectRef;
#else
typedef OVObject* OVObjectRef;
#endif

/* The functions below come from the Linux stand-in. On macOS a host uses
 * Foundation's own objects and calls, and the header declares none of them,
 * so a use fails when the host is compiled rather than when it is linked. */
#if !defined(__APPLE__)

/* Reference counting. New objects (the *Create
 * functions) start with a count of 1, owned by the caller that made them.
 * OVRetain adds one and returns its argument; OVRelease gives one up and
 * frees the object at zero; OVRetainCount is for tests and diagnostics. */
OVObject* OVRetain(OVObject* object);
void OVRelease(OVObject* object);
long OVRetainCount(const OVObject* object);

/* Autorelease pools nest per thread; Pop drains everything added since the
 * matching Push, on the thread that pushed it (a token of another thread or
 * of a pool already popped changes nothing); a thread that ends drains the
 * pools it left open. OVAutorelease hands the
 * caller's reference to the innermost pool and returns the object. A host
 * keeps a pool around its calls: some results (getFinderSelectedFiles) are
 * autoreleased. */
void* OVAutoreleasePoolPush(void);
void OVAutoreleasePoolPop(void* pool);
OVObject* OVAutorelease(OVObject* object);

/* The class name as the platform reports it ("NSString", "NSArray", ...),
 * static text; NULL for NULL. */
const char* OVClassName(const OVObject* object);
/* The object's description; the caller frees the text with free(). */
char* OVCopyDescription(const OVObject* object);

/* Strings: a new string (owned by the caller: release it) holding a copy
 * of the text, NUL-terminated or of `length` bytes; NULL for NULL text, a
 * length no buffer can have, or no memory. */
OVObject* OVStringCreate(const char* utf8);
OVObject* OVStringCreateWithBytes(const char* bytes, size_t length);
/* The string's bytes, valid while the string lives; NULL if not a string. */
const char* OVStringUTF8(const OVObject* string);

/* Arrays (NSArray, NSMutableArray). */
size_t OVArrayCount(const OVObject* array);
/* Borrowed element, or NULL when out of range or not an array. */
OVObject* OVArrayGet(const OVObject* array, size_t index);

/* URLs: the path of a file URL, valid while the URL lives. */
const char* OVURLPath(const OVObject* url);

/* Numbers: a new boolean number (owned by the caller), and a number's
 * value. */
OVObject* OVNumberCreateBool(OVBool value);
long long OVNumberLongLong(const OVObject* number);

/* Events: type (10 key down, 11 key up, 12 modifier change) and key code. */
unsigned OVEventType(const OVObject* event);
unsigned OVEventKeyCode(const OVObject* event);
/* Stand-in only: posts an event as if typed in another application, to every
 * global monitor whose mask holds its type. The handlers, and so the key
 * callbacks, run on the calling thread before this returns. Returns the
 * handlers run. */
size_t OVPostKeyEvent(unsigned type, unsigned keyCode);

/* The main queue: work posted to it (a relocation pass asked for off the
 * main thread) runs when the host's main thread calls this. Returns the
 * number of blocks run. */
size_t OVMainQueueDrain(void);

#endif /* !__APPLE__ */

#ifdef __cplusplus
}
#endif

#endif
