// Seam: Apple-event addressing and the automation permission
// (NSAppleEventDescriptor, CoreServices AEDeterminePermissionToAutomateTarget).
//
// May live here: what it takes to ask whether this process may send Apple
// events to another application. The stand-in answers with a scripted status
// per target bundle identifier (standin/desktop_scripting.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/objects.h"

namespace pf {

using OSStatus = std::int32_t;
using AEEventClass = std::uint32_t;
using AEEventID = std::uint32_t;

// The descriptor record of a target address. It belongs to the descriptor
// object that made it and is valid only while that object lives.
struct AEAddressDesc {
  std::uint32_t descriptorType;  // typeApplicationBundleID ('bund')
  std::optional<std::string> bundleIdentifier;
};

class AppleEventDescriptor : public Object {
 public:
  // descriptorWithBundleIdentifier:; a nil identifier makes a descriptor
  // without one.
  static Ref<AppleEventDescriptor> descriptorWithBundleIdentifier(const Object* bundleIdentifier);
  // aeDesc: the descriptor's own record.
  const AEAddressDesc* aeDesc() const { return &desc_; }
  const char* className() const override { return "NSAppleEventDescriptor"; }
  ~AppleEventDescriptor() override;

 private:
  explicit AppleEventDescriptor(std::optional<std::string> bundleIdentifier);
  AEAddressDesc desc_;
};

// AEDeterminePermissionToAutomateTarget: noErr, procNotFound (-600),
// errAEEventNotPermitted (-1743), errAEEventWouldRequireUserConsent (-1744)
// or another status.
OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                               AEEventID theAEEventID, bool askUserIfNeeded);

}  // namespace pf
