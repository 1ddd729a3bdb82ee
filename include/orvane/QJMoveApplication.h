/*
 * Relocation into the Applications folder: the exports a host calls.
 * Usable from C and C++.
 */
#ifndef ORVANE_QJMOVEAPPLICATION_H
#define ORVANE_QJMOVEAPPLICATION_H

#include "objects.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QJ_EXPORT __attribute__((visibility("default")))
#else
#define QJ_EXPORT
#endif

/* One relocation pass: unless the user asked not to be asked again or the
 * bundle already lies in an Applications folder, offers to move the running
 * bundle there and, on acceptance, copies it (with an administrator's
 * authorisation when needed), removes the old copy, detaches the disk image
 * it ran from and relaunches from the new place. Ends the process with
 * status 0 when moved, or when it switched to an already running copy;
 * otherwise returns with the host running on (a failure shows an alert).
 * Runs on the main thread: called elsewhere, it posts itself to the main
 * queue and returns at once (the host runs that queue; on Linux with
 * OVMainQueueDrain). */
QJ_EXPORT void QJMoveToApplicationsFolderIfNecessary(void);

/* YES while a pass is under way: from the offer of the move to the end of
 * the pass. */
QJ_EXPORT OVBool QJMoveIsInProgress(void);

#ifdef __cplusplus
}
#endif

#if defined(__OBJC__)
/* Anchors the lookup of the relocation texts: +[Wendrel bundle] is the
 * bundle that holds the class, the library's own. */
@class Wendrel;
#elif defined(__cplusplus) && !defined(__APPLE__)
/* Anchors the lookup of the relocation texts (strings table
 * "MoveApplication"): bundle() is the bundle that holds this class, the
 * library's own, not owned by the caller. The class has no instances. On
 * macOS it is an Objective-C class only, reached through the Objective-C
 * runtime. */
class QJ_EXPORT Wendrel {
 public:
  static OVObject* bundle();
};
#endif

#endif
