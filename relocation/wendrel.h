// What class Wendrel does: its bundle is the one that holds the class, the
// library's own, where the relocation's strings table lies. The class itself
// is the backend's (platform/classes.h): a C++ class on Linux, an
// Objective-C class on macOS; both call this.
#pragma once

#include "platform/bundle.h"

namespace ov {

// +[Wendrel bundle]: [NSBundle bundleForClass:self]; not owned.
pf::Object* WendrelBundle(pf::Class self);

}  // namespace ov
