// A dylib of liborvane's shape for proving the dylib check: the real
// exported classes (platform/macos/classes.mm), `delegate`, every C export
// by name, and one statfs call. The exports here do nothing; this library
// is never shipped, it only gives the check's fault table a subject.
#include <sys/mount.h>

#include "orvane/objects.h"
#include "platform/macos/classes.h"

#define EXPORT __attribute__((visibility("default")))
typedef void (*OVKeyCallback)(OVObject*);

extern "C" {
EXPORT OVObject* delegate = nullptr;

EXPORT OVBool checkSIPforAppIdentifier(OVObject*, OVBool) {
  return 0;
}
EXPORT OVBool checkAccessibilityEnabled(OVBool) {
  return 0;
}
EXPORT OVObject* getFinderSelectedFiles(void) {
  return nullptr;
}
EXPORT OVObject* addKeyboardMonitor(OVKeyCallback) {
  return nullptr;
}
EXPORT void removeMonitor(OVObject*) {}
EXPORT void showNotification(OVObject*, OVObject*) {}
EXPORT OVBool isFrontMostApplication(OVObject*) {
  return 0;
}
EXPORT OVBool loginItemSetEnabled(OVObject*, OVBool) {
  return 0;
}
EXPORT void playSound(OVObject*) {}
EXPORT void relaunchApplication(OVObject*) {
  __builtin_trap();
}
EXPORT void moveToApplicationFolder(void) {}
EXPORT void QJMoveToApplicationsFolderIfNecessary(void) {}
EXPORT OVBool QJMoveIsInProgress(void) {
  struct statfs fs;
  return statfs("/", &fs) == 0 && (fs.f_flags & MNT_ROOTFS) != 0;
}
}
