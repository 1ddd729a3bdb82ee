// Seam: NSAppleScript and the result descriptor it hands back.
//
// May live here: compiling a script from source and running it. The stand-in
// understands the one script the library sends (Finder moving a file to the
// trash) and carries it out for real; anything else fails with an error
// dictionary, as a script the platform cannot run does.
#pragma once

#include <string>

#include "platform/objects.h"

namespace pf {

// NSAppleEventDescriptor: what a script's run answered.
class AppleEventDescriptor : public Object {
 public:
  static Ref<AppleEventDescriptor> make(std::string stringValue);
  const std::string& stringValue() const { return text_; }
  const char* className() const override { return "NSAppleEventDescriptor"; }
  std::string description() const override;

 private:
  explicit AppleEventDescriptor(std::string t) : text_(std::move(t)) {}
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
  Ref<AppleEventDescriptor> executeAndReturnError(Ref<Dictionary>* errorInfo);
  const std::string& source() const { return source_; }
  const char* className() const override { return "NSAppleScript"; }

 private:
  explicit AppleScript(std::string s) : source_(std::move(s)) {}
  std::string source_;
};

}  // namespace pf
