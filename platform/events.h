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

// The bit of each event type (NSEventType) a monitor is asked for.
using EventMask = std::uint64_t;
// 1 << NSEventTypeKeyDown (10)
constexpr EventMask NSEventMaskKeyDown = EventMask{1} << 10;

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
