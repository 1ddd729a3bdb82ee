// Seam: the library's own exported classes, NotifyDelegate and Wendrel, as
// the backend defines them: C++ classes on Linux (platform/standin/classes/,
// linked into the library), Objective-C classes in the macOS bridge. What
// they do lives once in the logic (orvane/notify_delegate.h,
// relocation/wendrel.h); each form only calls it.
#pragma once

#include "platform/bundle.h"
#include "platform/objects.h"

namespace pf {

// [[NotifyDelegate alloc] init]: a new delegate, owned by the caller.
Ref<Object> NotifyDelegateAllocInit();

// [Wendrel class]
Class WendrelClass();

}  // namespace pf
