/*
 * An example host: loads liborvane.so from its own folder at run time, as a
 * desktop application does, and calls one export per subcommand.
 *
 *   orvane-host sip BUNDLE-ID ask|noask
 *   orvane-host accessibility open|noopen
 *   orvane-host finder-selection
 *   orvane-host key-monitor [KEYCODE...]
 *   orvane-host notify TITLE TEXT
 *   orvane-host frontmost BUNDLE-ID
 *   orvane-host login-item BUNDLE-ID on|off
 *   orvane-host play-sound PATH
 *   orvane-host relaunch PATH
 *   orvane-host move
 *   orvane-host move-from-thread
 *
 * Started as the executable of an application bundle with no arguments, it
 * behaves like a desktop application at start-up: it offers the move into
 * an Applications folder, then reports where it runs from.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "orvane/orvane.h"
#include "orvane/standin.h"

static void* library;

/* The folder of this executable, where a host keeps its libraries. */
static void load_library(void) {
  const char* override = getenv("ORVANE_LIBRARY");
  char path[PATH_MAX];
  if (override && *override) {
    snprintf(path, sizeof path, "%s", override);
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  } else {
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    if (n <= 0) {
      fprintf(stderr, "cannot find my own folder\n");
      exit(2);
    }
    path[n] = 0;
    char* slash = strrchr(path, '/');
    strcpy(slash + 1, "liborvane.so");
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      /* In the build tree, and in an installed prefix, the library sits in
       * ../lib. */
      strcpy(slash + 1, "../lib/liborvane.so");
      library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
    if (!library) {
      /* An installed prefix with another library folder: by its SONAME,
       * through this program's RUNPATH. */
      library = dlopen("liborvane.so.0", RTLD_NOW | RTLD_LOCAL);
    }
  }
  if (!library) {
    fprintf(stderr, "cannot load liborvane.so: %s\n", dlerror());
    exit(2);
  }
}

static void* need(const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    fprintf(stderr, "liborvane.so has no %s\n", name);
    exit(2);
  }
  return symbol;
}

static int usage(void) {
  fprintf(stderr,
          "usage: orvane-host COMMAND [ARGS]\n"
          "  sip BUNDLE-ID ask|noask       may this process automate that application?\n"
          "  accessibility open|noopen     is this process trusted for accessibility?\n"
          "  finder-selection              the URLs of the items selected in Finder\n"
          "  key-monitor [KEYCODE...]      two key-down monitors fed with scripted events\n"
          "  notify TITLE TEXT             post a notification with the default sound\n"
          "  frontmost BUNDLE-ID           is that application frontmost?\n"
          "  login-item BUNDLE-ID on|off   switch a login item\n"
          "  play-sound PATH               play a sound file\n"
          "  relaunch PATH                 open PATH and end this process\n"
          "  move                          offer to move this bundle into Applications\n"
          "  move-from-thread              the same, asked from another thread\n");
  return 2;
}

static const char* yes_no(OVBool b) {
  return b ? "YES" : "NO";
}

/* ---- Relocation. */

/* The bundle around this executable (<bundle>.app/Contents/MacOS/<name>),
 * else the executable's folder. Answers whether it is a bundle. */
static int own_bundle(char* out, size_t size) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    snprintf(out, size, "?");
    return 0;
  }
  exe[n] = 0;
  char* slash = strrchr(exe, '/');
  *slash = 0;
  size_t len = strlen(exe);
  const char* tail = "/Contents/MacOS";
  int in_bundle = len > strlen(tail) && strcmp(exe + len - strlen(tail), tail) == 0;
  if (in_bundle) exe[len - strlen(tail)] = 0;
  snprintf(out, size, "%s", exe);
  return in_bundle;
}

static void (*move_to_applications)(void);

static void* move_off_main_thread(void* unused) {
  (void)unused;
  move_to_applications();
  return NULL;
}

/* One relocation pass, as a host calls it at start-up; a call off the main
 * thread is posted to the main queue, which the host runs here. A pass that
 * moves the bundle ends the process; otherwise this reports where it runs. */
static void relocate(int off_main_thread) {
  move_to_applications = (void (*)(void))need("moveToApplicationFolder");
  OVBool (*in_progress)(void) = (OVBool(*)(void))need("QJMoveIsInProgress");
  if (off_main_thread) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, move_off_main_thread, NULL) != 0) {
      fprintf(stderr, "cannot start a thread\n");
      exit(2);
    }
    pthread_join(thread, NULL);
    const char* args[] = {in_progress() ? "YES" : "NO"};
    OVJournalRecord("host move returned off the main thread", args, 1);
  } else {
    move_to_applications();
  }
  OVMainQueueDrain();

  char bundle[PATH_MAX];
  own_bundle(bundle, sizeof bundle);
  char pid[32];
  snprintf(pid, sizeof pid, "%d", (int)getpid());
  const char* args[] = {bundle, pid, in_progress() ? "YES" : "NO"};
  OVJournalRecord("host running from", args, 3);
  printf("running from %s\n", bundle);
  fflush(stdout);
}

static void print_description(const char* label, const OVObject* object) {
  char* text = OVCopyDescription(object);
  printf("%s%s\n", label, text ? text : "(null)");
  free(text);
}

/* The key callback: no context pointer, so it can only print. */
static void on_key(OVObject* event) {
  printf("callback: type=%u keyCode=%u\n", OVEventType(event), OVEventKeyCode(event));
}

static void post(const char* what, unsigned type, unsigned key_code) {
  printf("post %s %u\n", what, key_code);
  size_t handlers = OVPostKeyEvent(type, key_code);
  printf("handlers run: %zu\n", handlers);
}

/* Two monitors for one callback: each key-down reaches both, key-up and
 * modifier changes reach none; after the first is removed only the second
 * answers. */
static int key_monitor(int argc, char** argv) {
  OVObject* (*add)(OVKeyCallback) = (OVObject * (*)(OVKeyCallback)) need("addKeyboardMonitor");
  void (*remove)(OVObject*) = (void (*)(OVObject*))need("removeMonitor");
  OVObject* first = add(on_key);
  OVObject* second = add(on_key);
  printf("monitors added: %s\n", first && second && first != second ? "2 distinct" : "not distinct");
  int count = argc > 2 ? argc - 2 : 1;
  unsigned first_code = 0;
  for (int i = 0; i < count; ++i) {
    char* end = NULL;
    unsigned long key_code = argc > 2 ? strtoul(argv[2 + i], &end, 10) : 0;
    if (argc > 2 && (*argv[2 + i] == 0 || *end != 0 || key_code > 0xFFFF)) {
      fprintf(stderr, "not a key code: %s\n", argv[2 + i]);
      remove(first);
      remove(second);
      return 2;
    }
    if (i == 0) first_code = (unsigned)key_code;
    post("key-down", 10, (unsigned)key_code);
    post("key-up", 11, (unsigned)key_code);
    post("flags-changed", 12, (unsigned)key_code);
  }
  remove(first);
  printf("removed the first monitor\n");
  post("key-down", 10, first_code);
  remove(second);
  printf("removed the second monitor\n");
  post("key-down", 10, first_code);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    char bundle[PATH_MAX];
    if (!own_bundle(bundle, sizeof bundle)) return usage();
    load_library();
    void* pool = OVAutoreleasePoolPush();
    relocate(0);
    OVAutoreleasePoolPop(pool);
    return 0;
  }
  load_library();
  const char* cmd = argv[1];
  void* pool = OVAutoreleasePoolPush();
  int status = 0;

  if (strcmp(cmd, "sip") == 0 && argc == 4 && (strcmp(argv[3], "ask") == 0 || strcmp(argv[3], "noask") == 0)) {
    OVBool (*fn)(OVObject*, OVBool) = (OVBool(*)(OVObject*, OVBool))need("checkSIPforAppIdentifier");
    OVObject* id = OVStringCreate(argv[2]);
    printf("%s\n", yes_no(fn(id, strcmp(argv[3], "ask") == 0)));
    OVRelease(id);
  } else if (strcmp(cmd, "accessibility") == 0 && argc == 3 &&
             (strcmp(argv[2], "open") == 0 || strcmp(argv[2], "noopen") == 0)) {
    OVBool (*fn)(OVBool) = (OVBool(*)(OVBool))need("checkAccessibilityEnabled");
    printf("%s\n", yes_no(fn(strcmp(argv[2], "open") == 0)));
  } else if (strcmp(cmd, "finder-selection") == 0 && argc == 2) {
    OVObject* (*fn)(void) = (OVObject * (*)(void)) need("getFinderSelectedFiles");
    OVObject* files = fn(); /* autoreleased: the pool below gives it up */
    if (!files) {
      printf("nil\n");
    } else {
      printf("%zu selected\n", OVArrayCount(files));
      for (size_t i = 0; i < OVArrayCount(files); ++i) print_description("", OVArrayGet(files, i));
    }
  } else if (strcmp(cmd, "key-monitor") == 0) {
    status = key_monitor(argc, argv);
  } else if (strcmp(cmd, "notify") == 0 && argc == 4) {
    void (*fn)(OVObject*, OVObject*) = (void (*)(OVObject*, OVObject*))need("showNotification");
    OVObject** the_delegate = (OVObject**)need("delegate");
    printf("delegate before: %s\n", *the_delegate ? OVClassName(*the_delegate) : "(null)");
    OVObject* title = OVStringCreate(argv[2]);
    OVObject* text = OVStringCreate(argv[3]);
    fn(title, text);
    OVRelease(title);
    OVRelease(text);
    printf("posted\n");
    printf("delegate after: %s\n", *the_delegate ? OVClassName(*the_delegate) : "(null)");
  } else if (strcmp(cmd, "frontmost") == 0 && argc == 3) {
    OVBool (*fn)(OVObject*) = (OVBool(*)(OVObject*))need("isFrontMostApplication");
    OVObject* id = OVStringCreate(argv[2]);
    printf("%s\n", yes_no(fn(id)));
    OVRelease(id);
  } else if (strcmp(cmd, "login-item") == 0 && argc == 4 &&
             (strcmp(argv[3], "on") == 0 || strcmp(argv[3], "off") == 0)) {
    OVBool (*fn)(OVObject*, OVBool) = (OVBool(*)(OVObject*, OVBool))need("loginItemSetEnabled");
    OVObject* id = OVStringCreate(argv[2]);
    printf("%s\n", yes_no(fn(id, strcmp(argv[3], "on") == 0)));
    OVRelease(id);
  } else if (strcmp(cmd, "play-sound") == 0 && argc == 3) {
    void (*fn)(OVObject*) = (void (*)(OVObject*))need("playSound");
    OVObject* path = OVStringCreate(argv[2]);
    fn(path);
    OVRelease(path);
    printf("started\n");
  } else if (strcmp(cmd, "relaunch") == 0 && argc == 3) {
    void (*fn)(OVObject*) = (void (*)(OVObject*))need("relaunchApplication");
    OVObject* path = OVStringCreate(argv[2]);
    fflush(stdout);
    fn(path); /* does not return */
  } else if (strcmp(cmd, "move") == 0 && argc == 2) {
    relocate(0);
  } else if (strcmp(cmd, "move-from-thread") == 0 && argc == 2) {
    relocate(1);
  } else {
    status = usage();
  }

  OVAutoreleasePoolPop(pool);
  return status;
}
