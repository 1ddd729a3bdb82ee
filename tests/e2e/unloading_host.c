/*
 * A host that unloads the library after using it, then loads it again, as a
 * plugin host does:
 *
 *   unloading_host LIBRARY
 *
 * Before the unload it installs a key monitor and posts a notification; both
 * leave state with the platform (the monitor's handler, the centre's
 * delegate). Prints what it then sees and exits 0 when that state still
 * works: the monitor calls back, and `delegate` is the same object.
 */
#include <dlfcn.h>
#include <stdio.h>

#include "orvane/orvane.h"

static int calls;

static void on_key(OVObject* event) {
  (void)event;
  ++calls;
}

static void* need(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) fprintf(stderr, "no %s\n", name);
  return symbol;
}

/* Posts a notification through the library and answers its `delegate`. */
static OVObject* notify(void* library, OVObject* text) {
  void (*show)(OVObject*, OVObject*) = (void (*)(OVObject*, OVObject*))need(library, "showNotification");
  OVObject** the_delegate = (OVObject**)need(library, "delegate");
  if (!show || !the_delegate) return NULL;
  show(text, text);
  return *the_delegate;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: unloading_host LIBRARY\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IONBF, 0);
  OVObject* text = OVStringCreate("unloading");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  OVObject* (*add_monitor)(OVKeyCallback) = (OVObject * (*)(OVKeyCallback)) need(library, "addKeyboardMonitor");
  if (!add_monitor) return 2;
  add_monitor(on_key);
  OVObject* first = notify(library, text);
  dlclose(library);

  size_t handlers = OVPostKeyEvent(10, 1);
  printf("after unloading: %zu handlers, %d calls\n", handlers, calls);

  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "cannot load %s again: %s\n", argv[1], dlerror());
    return 2;
  }
  OVObject* second = notify(library, text);
  printf("delegate kept: %s\n", first && first == second ? "yes" : "no");
  OVRelease(text);
  return handlers == 1 && calls == 1 && first && first == second ? 0 : 1;
}
