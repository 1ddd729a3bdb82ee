// Seam: global event monitors (NSEvent addGlobalMonitorForEventsMatchingMask:
// handler:, removeMonitor:).
//
// May live here: installing and removing monitors of events sent to other
// applications. The stand-in's event source is scripted: standin::postEvent
// (standin/desktop_scripting.h) hands an event to every installed monitor
// whose mask holds the bit of the event's type.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/objects.h"

namespace pf {

// NSEventType
constexpr unsigned NSEventTypeKeyDown = 10, NSEventTypeKeyUp = 11, NSEventTypeFlagsChanged = 12;

using EventMask = std::uint64_t;
constexpr EventMask NSEventMaskKeyDown = EventMask{1} << NSEventTypeKeyDown;
constexpr EventMask NSEventMaskKeyUp = EventMask{1} << NSEventTypeKeyUp;
constexpr EventMask NSEventMaskFlagsChanged = EventMask{1} << NSEventTypeFlagsChanged;

// The handler block: called with each matching event, which is valid for the
// length of the call.
using EventHandler = std::function<void(Object* event)>;

// addGlobalMonitorForEventsMatchingMask:handler:. Answers the monitor's
// token; the platform holds it (and the handler) until removeMonitor:, the
// caller does not own it.
Object* addGlobalMonitorForEventsMatchingMask(EventMask mask, EventHandler handler);

// removeMonitor:: the monitor's handler is called no more. A token that is
// not an installed monitor, or nil, changes nothing.
void removeMonitor(Object* eventMonitor);

}  // namespace pf
