// The stand-in's Apple-event address descriptor, behind the free functions
// of platform/apple_events.h. Private to the stand-in and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/apple_events.h"
#include "platform/standin/objects.h"

// The record the seam keeps opaque.
struct pf::AEAddressDesc {
  std::uint32_t descriptorType;  // typeApplicationBundleID ('bund')
  std::optional<std::string> bundleIdentifier;
};

namespace pf {

class AppleEventDescriptor : public Object {
 public:
  // descriptorWithBundleIdentifier:; a nil identifier makes a descriptor
  // without one.
  static Ref<AppleEventDescriptor> descriptorWithBundleIdentifier(const Object* bundleIdentifier);
  const AEAddressDesc* aeDesc() const { return &desc_; }
  const char* className() const override { return "NSAppleEventDescriptor"; }
  ~AppleEventDescriptor() override;

 private:
  explicit AppleEventDescriptor(std::optional<std::string> bundleIdentifier);
  AEAddressDesc desc_;
};

}  // namespace pf
