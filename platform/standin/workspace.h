// The stand-in's NSRunningApplication, behind the free functions of
// platform/workspace.h. Private to the stand-in and its tests.
#pragma once

#include <optional>
#include <string>

#include "platform/standin/objects.h"
#include "platform/workspace.h"

namespace pf {

class RunningApplication : public Object {
 public:
  static Ref<RunningApplication> make(int pid, std::optional<std::string> bundleIdentifier, Ref<URL> bundleURL);
  int processIdentifier() const { return pid_; }
  const std::optional<std::string>& bundleIdentifier() const { return id_; }
  Object* bundleIdentifierObject() const { return idObject_.get(); }
  URL* bundleURL() const { return url_.get(); }  // nil when not in a bundle
  const char* className() const override { return "NSRunningApplication"; }

 private:
  RunningApplication(int pid, std::optional<std::string> id, Ref<URL> url)
      : pid_(pid), id_(std::move(id)), idObject_(makeStringOrNil(id_)), url_(std::move(url)) {}
  int pid_;
  std::optional<std::string> id_;
  Ref<Object> idObject_;
  Ref<URL> url_;
};

}  // namespace pf
