// The stand-in's NSAppleScript and its result descriptor, behind the free
// functions of platform/apple_script.h. Private to the stand-in and its
// tests.
#pragma once

#include <string>

#include "platform/apple_script.h"
#include "platform/standin/objects.h"

namespace pf {

// The NSAppleEventDescriptor a script's run answers. Kept apart from the
// address descriptors of apple_events.h, which carry a target's record.
class ScriptResultDescriptor : public Object {
 public:
  static Ref<ScriptResultDescriptor> make(std::string stringValue);
  const std::string& stringValue() const { return text_; }
  const char* className() const override { return "NSAppleEventDescriptor"; }
  std::string description() const override;

 private:
  explicit ScriptResultDescriptor(std::string t) : text_(std::move(t)) {}
  std::string text_;
};

// The keys of a script's error dictionary.
inline constexpr const char* kAppleScriptErrorMessage = "NSAppleScriptErrorMessage";
inline constexpr const char* kAppleScriptErrorNumber = "NSAppleScriptErrorNumber";
inline constexpr const char* kAppleScriptErrorBriefMessage = "NSAppleScriptErrorBriefMessage";

class AppleScript : public Object {
 public:
  // [[NSAppleScript alloc] initWithSource:]
  static Ref<AppleScript> initWithSource(const std::string& source);
  // executeAndReturnError: - the result descriptor, or nil with *errorInfo
  // set to the error dictionary. errorInfo may be null.
  Ref<ScriptResultDescriptor> executeAndReturnError(Ref<Dictionary>* errorInfo);
  const std::string& source() const { return source_; }
  const char* className() const override { return "NSAppleScript"; }

 private:
  explicit AppleScript(std::string s) : source_(std::move(s)) {}
  std::string source_;
};

}  // namespace pf
