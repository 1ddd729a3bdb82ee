/*
 * liborvane: the exported functions a host calls. Usable from C and C++.
 *
 * Strings cross as the platform's string objects (NSString on macOS; on
 * Linux made with OVStringCreate from orvane/objects.h, which the stand-in
 * library libovstandin.so provides). Object arguments are borrowed for the
 * call: the library keeps none, so the caller releases what it made. Object
 * results are never owned by the caller. OVBool arguments: 0 is NO, anything
 * else YES; OVBool results are exactly 0 or 1.
 *
 * Threads: every export runs on the calling thread, which should be the
 * host's main thread; none takes a lock. Only
 * QJMoveToApplicationsFolderIfNecessary (and moveToApplicationFolder) check
 * the thread. Failures show as NO or NULL, as nothing happening, or as a
 * line in the system log.
 */
#ifndef ORVANE_ORVANE_H
#define ORVANE_ORVANE_H

#include "QJMoveApplication.h"
#include "objects.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ORVANE_EXPORT __attribute__((visibility("default")))
#define ORVANE_NORETURN __attribute__((noreturn))
#else
#define ORVANE_EXPORT
#define ORVANE_NORETURN
#endif

/* The host's key callback, called on the main thread with each key-down
 * event in another application (on Linux, on the thread that posts the event
 * with OVPostKeyEvent). The event is borrowed: retain it to keep it past the
 * call. No context pointer. */
typedef void (*OVKeyCallback)(OVObjectRef event);

/* May this process send Apple events to (automate) the application with
 * this bundle identifier? NO only when the user has refused it; YES
 * otherwise (also when undecided or not running). askUserIfNeeded lets the
 * system ask the user. The known statuses are logged. */
ORVANE_EXPORT OVBool checkSIPforAppIdentifier(OVObjectRef bundleIdentifier, OVBool askUserIfNeeded);
/* YES when this process is trusted for accessibility. When it is not and
 * openSettings is YES, opens the Accessibility pane of the privacy
 * settings. */
ORVANE_EXPORT OVBool checkAccessibilityEnabled(OVBool openSettings);

/* The URLs of the items selected in Finder, in Finder's order, as Finder
 * gives them: strings such as "file:///Users/me/a%20b.txt", not URL objects
 * (on Linux read them with OVStringUTF8; OVURLPath answers NULL). A new
 * mutable array, autoreleased (retain it to keep it past the host's pool),
 * or NULL when automating Finder is refused. The permission check itself
 * never prompts; while the user has not yet answered, asking Finder for the
 * selection may bring up the system's consent prompt. An error from Finder
 * gives an empty array, never an exception. */
ORVANE_EXPORT OVObjectRef getFinderSelectedFiles(void);

/* Installs a global key-down monitor that calls `callback` (never NULL)
 * with each key-down event in other applications, until removed. Returns
 * the platform's token, owned by the platform: pass it to removeMonitor,
 * never release it. */
ORVANE_EXPORT OVObjectRef addKeyboardMonitor(OVKeyCallback callback);
/* Removes a monitor: its callback is called no more. */
ORVANE_EXPORT void removeMonitor(OVObjectRef token);

/* Posts a user notification with this title and text and the default
 * sound, shown even while the host is frontmost. The first call sets
 * `delegate`. Returns at once. */
ORVANE_EXPORT void showNotification(OVObjectRef title, OVObjectRef informativeText);

/* YES when the frontmost application's bundle identifier equals this one
 * exactly (case-sensitive); NO for NULL or no frontmost application. */
ORVANE_EXPORT OVBool isFrontMostApplication(OVObjectRef bundleIdentifier);
/* Switches the login item with this bundle identifier on or off; returns
 * the platform's answer (YES when the request succeeded). */
ORVANE_EXPORT OVBool loginItemSetEnabled(OVObjectRef bundleIdentifier, OVBool enabled);
/* Starts playing the sound file at this path and returns at once; a file
 * that cannot be played plays nothing, silently. */
ORVANE_EXPORT void playSound(OVObjectRef path);
/* Opens the path (never NULL; as one argument of /usr/bin/open, no shell)
 * and ends the process with status 0. Never returns. */
ORVANE_EXPORT ORVANE_NORETURN void relaunchApplication(OVObjectRef path);

/* Relocation into the Applications folder: forwards to
 * QJMoveToApplicationsFolderIfNecessary (orvane/QJMoveApplication.h), with
 * the same threads and the same possible end of the process. */
ORVANE_EXPORT void moveToApplicationFolder(void);

/* The one notification-centre delegate (a NotifyDelegate): NULL until the
 * first showNotification, then kept by the library for the life of the
 * process. Read it; never release or replace it. */
ORVANE_EXPORT extern OVObjectRef delegate;

#ifdef __cplusplus
}
#endif

#endif
