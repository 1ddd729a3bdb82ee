// Seam: Apple-event addressing and the automation permission
// (NSAppleEventDescriptor, CoreServices AEDeterminePermissionToAutomateTarget).
//
// May live here: what it takes to ask whether this process may send Apple
// events to another application. The stand-in answers with a scripted status
// per target bundle identifier (standin/desktop_scripting.h).
#pragma once

#include <cstdint>

#include "platform/objects.h"

namespace pf {

using OSStatus = std::int32_t;
using AEEventClass = std::uint32_t;
using AEEventID = std::uint32_t;

// The descriptor record of a target address, opaque: the logic only passes
// its pointer on. It belongs to the descriptor object that made it and is
// valid only while that object lives.
struct AEAddressDesc;

namespace appleEventDescriptor {
// descriptorWithBundleIdentifier:; a nil identifier makes a descriptor
// without one.
Ref<Object> descriptorWithBundleIdentifier(const Object* bundleIdentifier);
// aeDesc: the descriptor's own record; null for nil.
const AEAddressDesc* aeDesc(const Object* descriptor);
}  // namespace appleEventDescriptor

// AEDeterminePermissionToAutomateTarget: noErr, procNotFound (-600),
// errAEEventNotPermitted (-1743), errAEEventWouldRequireUserConsent (-1744)
// or another status.
OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                               AEEventID theAEEventID, bool askUserIfNeeded);

}  // namespace pf
