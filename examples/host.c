/*
 * An example host: loads liborvane.so from its own folder at run time, as a
 * desktop application does, and calls one export per subcommand.
 *
 *   orvane-host frontmost BUNDLE-ID
 *   orvane-host login-item BUNDLE-ID on|off
 *   orvane-host play-sound PATH
 *   orvane-host relaunch PATH
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "orvane/orvane.h"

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
      /* In the build tree the library sits in ../lib. */
      strcpy(slash + 1, "../lib/liborvane.so");
      library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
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
          "  frontmost BUNDLE-ID           is that application frontmost?\n"
          "  login-item BUNDLE-ID on|off   switch a login item\n"
          "  play-sound PATH               play a sound file\n"
          "  relaunch PATH                 open PATH and end this process\n");
  return 2;
}

static const char* yes_no(OVBool b) {
  return b ? "YES" : "NO";
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  load_library();
  const char* cmd = argv[1];
  void* pool = OVAutoreleasePoolPush();
  int status = 0;

  if (strcmp(cmd, "frontmost") == 0 && argc == 3) {
    OVBool (*fn)(OVObject*) = (OVBool(*)(OVObject*))need("isFrontMostApplication");
    OVObject* id = OVStringCreate(argv[2]);
    printf("%s\n", yes_no(fn(id)));
    OVRelease(id);
  } else if (strcmp(cmd, "login-item") == 0 && argc == 4) {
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
  } else {
    status = usage();
  }

  OVAutoreleasePoolPop(pool);
  return status;
}
