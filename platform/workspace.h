// Seam: NSWorkspace and NSRunningApplication.
//
// May live here: the workspace's view of applications (frontmost, running)
// and opening URLs. The stand-in scripts the frontmost application and the
// opened URLs, and finds running applications among real processes.
#pragma once

#include <vector>

#include "platform/objects.h"

namespace pf {

namespace runningApplication {
// bundleIdentifier: nil when the application has none; owned by the
// application.
Object* bundleIdentifier(const Object* application);
// bundleURL: nil when not in a bundle; owned by the application.
Object* bundleURL(const Object* application);
}  // namespace runningApplication

namespace workspace {

// sharedWorkspace.frontmostApplication; nil when there is none.
Ref<Object> frontmostApplication();

// sharedWorkspace.runningApplications at the moment of the call.
std::vector<Ref<Object>> runningApplications();

// sharedWorkspace openURL:; NO for nil.
bool openURL(Object* url);

}  // namespace workspace
}  // namespace pf
