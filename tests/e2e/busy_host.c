/*
 * A host whose threads keep calling desktop exports while its main thread
 * ends the process, as a busy application does when it relaunches or moves
 * itself into the Applications folder.
 *
 *   busy_host LIBRARY THREADS PATH-TO-OPEN    relaunchApplication(PATH)
 *   busy_host LIBRARY THREADS --move          moveToApplicationFolder()
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "orvane/orvane.h"

static void* library;
static atomic_long rounds;

static void* need(const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    fprintf(stderr, "no %s\n", name);
    exit(2);
  }
  return symbol;
}

static void on_key(OVObject* event) {
  (void)event;
}

static void* call_exports(void* unused) {
  (void)unused;
  OVBool (*sip)(OVObject*, OVBool) = (OVBool(*)(OVObject*, OVBool))need("checkSIPforAppIdentifier");
  OVBool (*accessibility)(OVBool) = (OVBool(*)(OVBool))need("checkAccessibilityEnabled");
  OVObject* (*selection)(void) = (OVObject * (*)(void)) need("getFinderSelectedFiles");
  OVObject* (*add_monitor)(OVKeyCallback) = (OVObject * (*)(OVKeyCallback)) need("addKeyboardMonitor");
  void (*remove_monitor)(OVObject*) = (void (*)(OVObject*))need("removeMonitor");
  void (*notify)(OVObject*, OVObject*) = (void (*)(OVObject*, OVObject*))need("showNotification");
  OVBool (*frontmost)(OVObject*) = (OVBool(*)(OVObject*))need("isFrontMostApplication");
  void (*play)(OVObject*) = (void (*)(OVObject*))need("playSound");
  OVObject* id = OVStringCreate("com.example.busy");
  OVObject* text = OVStringCreate("busy");
  OVObject* missing = OVStringCreate("/nonexistent/sound.aiff");
  for (;;) {
    void* pool = OVAutoreleasePoolPush();
    sip(id, 0);
    accessibility(0);
    selection();
    remove_monitor(add_monitor(on_key));
    notify(text, text);
    frontmost(id);
    play(missing);
    OVAutoreleasePoolPop(pool);
    atomic_fetch_add(&rounds, 1);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: busy_host LIBRARY THREADS PATH-TO-OPEN|--move\n");
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  void (*relaunch)(OVObject*) = (void (*)(OVObject*))need("relaunchApplication");
  long threads = strtol(argv[2], NULL, 10);
  /* The first notification creates `delegate`, which the library does on the
   * main thread without a lock; the other threads then only reuse it. */
  void (*notify)(OVObject*, OVObject*) = (void (*)(OVObject*, OVObject*))need("showNotification");
  OVObject* first = OVStringCreate("first");
  notify(first, first);
  OVRelease(first);
  for (long i = 0; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, call_exports, NULL) != 0) return 2;
  }
  /* Every thread well inside its loop before the end. */
  while (atomic_load(&rounds) < 4 * threads) usleep(1000);
  if (strcmp(argv[3], "--move") == 0) {
    void (*move)(void) = (void (*)(void))need("moveToApplicationFolder");
    move();
    fprintf(stderr, "the pass returned without moving\n");
    _exit(3);
  }
  relaunch(OVStringCreate(argv[3]));
}
