// Seam: the process-wide platform services every part of the library touches.
//
// May live here: the system log, the AppKit version number, the main thread
// and main queue, the process id and process exit. Each is named after the
// platform call it stands for.
#pragma once

#include <string>

namespace pf {

// NSLog: one line in the system log (and on standard error).
void NSLog(const std::string& line);

// NSAppKitVersionNumber, read anew at each use.
double appKitVersionNumber();

// NSThread isMainThread.
bool isMainThread();

// dispatch_async to the main queue: runs later on the main thread, when the
// host drains the queue. Does not wait.
void dispatchAsyncMain(void (*work)());

// NSProcessInfo processIdentifier.
int processIdentifier();

// exit(3): the process's normal end.
[[noreturn]] void exitProcess(int status);

}  // namespace pf
