/* The host header compiles as plain C, and every export has the type a host
 * expects. Calls inside sizeof are never evaluated, so nothing is linked. */
#include "orvane/orvane.h"

#define RESULT_SIZE(call, size) _Static_assert(sizeof(call) == (size), #call)

RESULT_SIZE(checkSIPforAppIdentifier((OVObject*)0, 1), 1);
RESULT_SIZE(checkAccessibilityEnabled(1), 1);
RESULT_SIZE(getFinderSelectedFiles(), sizeof(OVObject*));
RESULT_SIZE(addKeyboardMonitor((OVKeyCallback)0), sizeof(OVObject*));
RESULT_SIZE(isFrontMostApplication((OVObject*)0), 1);
RESULT_SIZE(loginItemSetEnabled((OVObject*)0, 0), 1);
RESULT_SIZE(QJMoveIsInProgress(), 1);
RESULT_SIZE(delegate, sizeof(OVObject*));

static void uses(void) {
  removeMonitor((OVObject*)0);
  showNotification((OVObject*)0, (OVObject*)0);
  playSound((OVObject*)0);
  relaunchApplication((OVObject*)0);
  moveToApplicationFolder();
  QJMoveToApplicationsFolderIfNecessary();
}

int main(void) {
  (void)uses;
  return sizeof(OVBool) == 1 ? 0 : 1;
}
