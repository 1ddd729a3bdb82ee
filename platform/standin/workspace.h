// The stand-in's NSRunningApplication, behind the free functions of
// platform/workspace.h. Private to the stand-in and its tests.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/standin/objects.h"
#include "platform/workspace.h"

namespace pf {

class RunningApplication : public Object {
 public:
  // An application whose identifier is known, or has none.
  static Ref<RunningApplication> make(int pid, std::optional<std::string> bundleIdentifier, Ref<URL> bundleURL);
  // An application running from a bundle: its identifier is read from the
  // bundle's Info.plist when first asked for, not before.
  static Ref<RunningApplication> inBundle(int pid, const std::string& bundlePath);
  int processIdentifier() const { return pid_; }
  const std::optional<std::string>& bundleIdentifier() const;
  Object* bundleIdentifierObject() const;
  URL* bundleURL() const { return url_.get(); }  // nil when not in a bundle
  const char* className() const override { return "NSRunningApplication"; }

 private:
  RunningApplication(int pid, std::optional<std::string> id, Ref<URL> url, bool identifierRead)
      : pid_(pid), url_(std::move(url)) {
    if (identifierRead) std::call_once(identifierRead_, [&] { setIdentifier(std::move(id)); });
  }
  void setIdentifier(std::optional<std::string> id) const;
  void readIdentifier() const;
  int pid_;
  Ref<URL> url_;
  mutable std::once_flag identifierRead_;
  mutable std::optional<std::string> id_;
  mutable Ref<Object> idObject_;
};

}  // namespace pf
