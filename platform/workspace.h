// Seam: NSWorkspace and NSRunningApplication.
//
// May live here: the workspace's view of applications (frontmost, running)
// and opening URLs. The stand-in scripts the frontmost application and the
// opened URLs, and finds running applications among real processes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/objects.h"

namespace pf {

class RunningApplication : public Object {
 public:
  static Ref<RunningApplication> make(int pid, std::optional<std::string> bundleIdentifier, Ref<URL> bundleURL);
  int processIdentifier() const { return pid_; }
  const std::optional<std::string>& bundleIdentifier() const { return id_; }
  URL* bundleURL() const { return url_.get(); }  // nil when not in a bundle
  const char* className() const override { return "NSRunningApplication"; }

 private:
  RunningApplication(int pid, std::optional<std::string> id, Ref<URL> url)
      : pid_(pid), id_(std::move(id)), url_(std::move(url)) {}
  int pid_;
  std::optional<std::string> id_;
  Ref<URL> url_;
};

namespace workspace {

// sharedWorkspace.frontmostApplication; nil when there is none.
Ref<RunningApplication> frontmostApplication();

// sharedWorkspace.runningApplications at the moment of the call.
std::vector<Ref<RunningApplication>> runningApplications();

// sharedWorkspace openURL:.
bool openURL(URL* url);

}  // namespace workspace
}  // namespace pf
