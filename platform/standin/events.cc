// Global event monitors with a scripted event source. The registry holds the
// only reference to each token; posting works on a snapshot, so a handler
// may add or remove monitors, and a monitor removed meanwhile is skipped.
#include "platform/events.h"

#include "platform/standin/objects.h"

#include <algorithm>
#include <mutex>

#include "platform/standin/desktop_state.h"
#include "platform/standin/journal.h"

namespace pf {
namespace {

class GlobalMonitor : public Object {
 public:
  GlobalMonitor(EventMask mask, EventHandler handler) : mask_(mask), handler_(std::move(handler)) {}
  EventMask mask() const { return mask_; }
  const EventHandler& handler() const { return handler_; }
  const char* className() const override { return "NSEventGlobalMonitor"; }

 private:
  EventMask mask_;
  EventHandler handler_;
};

std::mutex gMutex;
std::vector<GlobalMonitor*> gMonitors;  // each retained

bool installed(const Object* token) {
  return std::find(gMonitors.begin(), gMonitors.end(), token) != gMonitors.end();
}

}  // namespace

Object* addGlobalMonitorForEventsMatchingMask(EventMask mask, EventHandler handler) {
  auto* monitor = new GlobalMonitor(mask, std::move(handler));
  standin::record("NSEvent addGlobalMonitorForEventsMatchingMask", {std::to_string(mask), describe(monitor)});
  std::lock_guard lock(gMutex);
  gMonitors.push_back(monitor);
  return monitor;
}

void removeMonitor(Object* eventMonitor) {
  // Only compared, never touched, until it is known to be one of ours.
  GlobalMonitor* found = nullptr;
  {
    std::lock_guard lock(gMutex);
    auto it = std::find(gMonitors.begin(), gMonitors.end(), eventMonitor);
    if (it != gMonitors.end()) {
      found = *it;
      gMonitors.erase(it);
    }
  }
  standin::record("NSEvent removeMonitor", {found ? describe(found) : "(not a monitor)"});
  release(found);
}

}  // namespace pf

namespace standin {

std::size_t postEvent(pf::Event* event) {
  if (!event) return 0;
  std::vector<pf::Ref<pf::GlobalMonitor>> snapshot;
  {
    std::lock_guard lock(pf::gMutex);
    for (auto* m : pf::gMonitors) snapshot.push_back(pf::Ref<pf::GlobalMonitor>::retain(m));
  }
  std::size_t ran = 0;
  unsigned type = event->type();
  for (auto& m : snapshot) {
    if (type >= 64 || !(m->mask() & (pf::EventMask{1} << type))) continue;
    {
      std::lock_guard lock(pf::gMutex);
      if (!pf::installed(m.get())) continue;
    }
    m->handler()(event);
    ++ran;
  }
  record("NSEvent post", {std::to_string(type), std::to_string(event->keyCode()), std::to_string(ran)});
  return ran;
}

std::vector<InstalledMonitor> installedMonitors() {
  std::lock_guard lock(pf::gMutex);
  std::vector<InstalledMonitor> out;
  for (auto* m : pf::gMonitors) out.push_back({m, m->mask()});
  return out;
}

namespace detail {
void resetEventMonitors() {
  std::vector<pf::GlobalMonitor*> old;
  {
    std::lock_guard lock(pf::gMutex);
    old.swap(pf::gMonitors);
  }
  for (auto* m : old) m->release();
}
}  // namespace detail

}  // namespace standin

extern "C" size_t OVPostKeyEvent(unsigned type, unsigned keyCode) {
  auto event = pf::Event::make(type, keyCode);
  return standin::postEvent(event.get());
}
