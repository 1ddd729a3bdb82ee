/*
 * liborvane: the exported functions a host calls.
 *
 * Object arguments are borrowed for the call. Object results are never owned
 * by the caller: getFinderSelectedFiles' array is autoreleased, a monitor
 * token is the platform's own. Usable from C and C++.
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

/* The host's key callback: called with the event, which it must retain to
 * keep past the call. */
typedef void (*OVKeyCallback)(OVObject* event);

/* Permissions. */
ORVANE_EXPORT OVBool checkSIPforAppIdentifier(OVObject* bundleIdentifier, OVBool askUserIfNeeded);
ORVANE_EXPORT OVBool checkAccessibilityEnabled(OVBool openSettings);

/* Finder: a new autoreleased array of the selected items' URLs, or NULL when
 * automating Finder is refused. */
ORVANE_EXPORT OVObject* getFinderSelectedFiles(void);

/* Global key-down monitor. The callback must not be NULL. */
ORVANE_EXPORT OVObject* addKeyboardMonitor(OVKeyCallback callback);
ORVANE_EXPORT void removeMonitor(OVObject* token);

/* A notification with the default sound, shown even while frontmost. */
ORVANE_EXPORT void showNotification(OVObject* title, OVObject* informativeText);

/* Application helpers. */
ORVANE_EXPORT OVBool isFrontMostApplication(OVObject* bundleIdentifier);
ORVANE_EXPORT OVBool loginItemSetEnabled(OVObject* bundleIdentifier, OVBool enabled);
ORVANE_EXPORT void playSound(OVObject* path);
/* Opens the path and ends the process with status 0. */
ORVANE_EXPORT ORVANE_NORETURN void relaunchApplication(OVObject* path);

/* Relocation into the Applications folder: forwards to
 * QJMoveToApplicationsFolderIfNecessary (orvane/QJMoveApplication.h). */
ORVANE_EXPORT void moveToApplicationFolder(void);

/* The one notification-centre delegate, set by the first showNotification. */
ORVANE_EXPORT extern OVObject* delegate;

#ifdef __cplusplus
}
#endif

#endif
