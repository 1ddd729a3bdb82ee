/* A host linked against the installed liborvane: one export with a string
 * made through the object API, and the relocation state. */
#include <stdio.h>

#include "orvane/orvane.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* pool = OVAutoreleasePoolPush();
  OVObject* identifier = OVStringCreate(argv[1]);
  OVBool frontmost = isFrontMostApplication(identifier);
  OVRelease(identifier);
  printf("frontmost %s, moving %s\n", frontmost ? "YES" : "NO", QJMoveIsInProgress() ? "YES" : "NO");
  OVAutoreleasePoolPop(pool);
  return 0;
}
