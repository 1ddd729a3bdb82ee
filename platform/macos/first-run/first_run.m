// The first run on a Mac: loads liborvane.dylib with every bind resolved
// now (RTLD_NOW; the script adds DYLD_BIND_AT_LAUNCH=1), so a single run
// proves every entry of the import lists against the real system, then
// calls the exports that change nothing and prints what they answer.
//
// Not called: relaunchApplication and moveToApplicationFolder (they end the
// process or show the relocation's dialogs), and by default
// getFinderSelectedFiles and showNotification (Finder may ask the user for
// automation; a notification shows): pass --finder and --notify for those.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#if defined(ORVANE_STUB_SDK)
#include <orvane_sdk/Frameworks.h>
#else
#import <Foundation/Foundation.h>
#endif
#include <objc/message.h>
#include <objc/runtime.h>

typedef signed char OVBool;
typedef void (*KeyCallback)(id event);

static void onKey(id event) {
  (void)event;
}

static const char* const kExports[] = {
    "checkSIPforAppIdentifier",
    "checkAccessibilityEnabled",
    "getFinderSelectedFiles",
    "addKeyboardMonitor",
    "removeMonitor",
    "showNotification",
    "isFrontMostApplication",
    "loginItemSetEnabled",
    "playSound",
    "relaunchApplication",
    "moveToApplicationFolder",
    "QJMoveToApplicationsFolderIfNecessary",
    "QJMoveIsInProgress",
    "delegate",
};

static int failures = 0;

static void* need(void* library, const char* name) {
  void* address = dlsym(library, name);
  printf("%-40s %s\n", name, address ? "found" : "MISSING");
  if (!address) ++failures;
  return address;
}

static void describeClass(const char* name) {
  Class cls = (Class)objc_getClass(name);
  Class super = cls ? class_getSuperclass(cls) : Nil;
  printf("class %-34s %s, superclass %s\n", name, cls ? "found" : "MISSING", super ? class_getName(super) : "-");
  if (!cls || !super || strcmp(class_getName(super), "NSObject") != 0) ++failures;
}

int main(int argc, char** argv) {
  const char* path = "./liborvane.dylib";
  int finder = 0, notify = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--finder") == 0) {
      finder = 1;
    } else if (strcmp(argv[i], "--notify") == 0) {
      notify = 1;
    } else {
      path = argv[i];
    }
  }

  // RTLD_NOW: every import bound before dlopen returns, or dlopen fails and
  // dlerror names the symbol the system lacks.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("dlopen(%s) failed: %s\n", path, dlerror());
    return 1;
  }
  printf("loaded %s with every bind resolved\n", path);
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) need(library, kExports[i]);
  describeClass("NotifyDelegate");
  describeClass("Wendrel");
  if (failures) return 1;

  @autoreleasepool {
    OVBool (*inProgress)(void) = (OVBool(*)(void))dlsym(library, "QJMoveIsInProgress");
    OVBool (*frontmost)(id) = (OVBool(*)(id))dlsym(library, "isFrontMostApplication");
    OVBool (*trusted)(OVBool) = (OVBool(*)(OVBool))dlsym(library, "checkAccessibilityEnabled");
    OVBool (*automation)(id, OVBool) = (OVBool(*)(id, OVBool))dlsym(library, "checkSIPforAppIdentifier");
    id (*addMonitor)(KeyCallback) = (id(*)(KeyCallback))dlsym(library, "addKeyboardMonitor");
    void (*removeMonitor)(id) = (void (*)(id))dlsym(library, "removeMonitor");
    void (*playSound)(id) = (void (*)(id))dlsym(library, "playSound");
    id* delegate = (id*)dlsym(library, "delegate");

    printf("QJMoveIsInProgress()                       %d\n", inProgress());
    printf("isFrontMostApplication(com.apple.finder)   %d\n", frontmost(@"com.apple.finder"));
    printf("checkAccessibilityEnabled(NO)              %d\n", trusted(0));
    printf("checkSIPforAppIdentifier(com.apple.finder, NO) %d\n", automation(@"com.apple.finder", 0));
    id token = addMonitor(onKey);
    printf("addKeyboardMonitor                         %s\n", token ? "a token" : "nil");
    removeMonitor(token);
    playSound(@"/nonexistent/orvane-first-run.aiff");
    printf("playSound(a missing file)                  returned\n");
    // +[Wendrel bundle], sent with the method's exact type.
    id bundle = ((id(*)(id, SEL))objc_msgSend)((id)objc_getClass("Wendrel"), sel_registerName("bundle"));
    printf("[Wendrel bundle]                           %s\n", [[bundle description] UTF8String]);
    printf("delegate before any notification           %s\n", *delegate ? "set" : "nil");
    if (finder) {
      id (*selection)(void) = (id(*)(void))dlsym(library, "getFinderSelectedFiles");
      printf("getFinderSelectedFiles()                   %s\n", [[selection() description] UTF8String]);
    }
    if (notify) {
      void (*show)(id, id) = (void (*)(id, id))dlsym(library, "showNotification");
      show(@"orvane", @"The first run on this Mac");
      printf("showNotification                           delivered; delegate %s\n", *delegate ? "set" : "nil");
    }
  }
  printf("first run: %s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
