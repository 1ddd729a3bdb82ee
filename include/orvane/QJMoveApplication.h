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

/* One relocation pass. Off the main thread it posts itself to the main queue
 * and returns at once. May end the process with status 0 (moved, or switched
 * to an already running copy). */
QJ_EXPORT void QJMoveToApplicationsFolderIfNecessary(void);

/* YES while a pass is under way. */
QJ_EXPORT OVBool QJMoveIsInProgress(void);

#ifdef __cplusplus
}

/* Anchors the lookup of the relocation texts (strings table
 * "MoveApplication"): bundle() is the bundle that holds this class, the
 * library's own, not owned by the caller. The class has no instances. */
class QJ_EXPORT Wendrel {
 public:
  static OVObject* bundle();
};
#endif

#endif
