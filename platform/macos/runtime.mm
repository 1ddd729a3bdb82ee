// platform/runtime.h: the log, AppKit's version, the main thread and queue,
// the process.
#include "platform/runtime.h"

#include <stdlib.h>

#include "platform/macos/bridge.h"

namespace pf {
using namespace mac;

void NSLog(const std::string& line) {
  // The line is a value, never a format.
  NSString* text = NSStr(line);
  // No string literals in the bridge: they would need CoreFoundation's
  // constant-string class as one more import.
  if (text) ::NSLog(NSStr("%@"), text);
}

double appKitVersionNumber() {
  return NSAppKitVersionNumber;
}

bool isMainThread() {
  return [NSThread isMainThread];
}

namespace {
void runWork(void* work) {
  reinterpret_cast<void (*)()>(work)();
}
}  // namespace

void dispatchAsyncMain(void (*work)()) {
  if (!work) return;
  dispatch_async_f(dispatch_get_main_queue(), reinterpret_cast<void*>(work), runWork);
}

int processIdentifier() {
  return [[NSProcessInfo processInfo] processIdentifier];
}

void exitProcess(int status) {
  ::exit(status);
}

}  // namespace pf
