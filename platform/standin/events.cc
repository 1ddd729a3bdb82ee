// Global event monitors with a scripted event source. Posting works on a
// snapshot, so a handler may add or remove monitors, and a monitor removed
// meanwhile is skipped.
//
// A token stays valid memory after its monitor is removed: a host may hand
// it to removeMonitor again, and the export retains it before the registry
// can tell it is no monitor. The registry lets go of a removed monitor as the
// platform does, but the last release parks the token on a free list for the
// next monitor instead of freeing it, so memory is bounded by the most
// monitors installed at once.
//
// Events are posted on the poster's thread, so a handler may be running on
// one thread while another removes its monitor. removeMonitor waits for such
// calls to end, as the platform's single event thread gives for free: once
// it returns the handler is running nowhere, but for calls further up the
// removing thread's own stack (a handler removing its own monitor).
#include "platform/events.h"

#include "platform/standin/objects.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/standin/desktop_state.h"
#include "platform/standin/journal.h"

namespace pf {
namespace {

class GlobalMonitor : public Object {
 public:
  const char* className() const override { return "NSEventGlobalMonitor"; }
  // Set and read under the registry's lock only: a token may be reused.
  EventMask mask = 0;
  EventHandler handler;
  bool parked = false;
  int running = 0;  // handler calls under way, on any thread

 protected:
  void dealloc() override;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable callEnded;
  std::vector<GlobalMonitor*> installed;  // each holds the registry's reference
  std::vector<GlobalMonitor*> unused;     // removed tokens nobody holds
};

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
Registry& registry() {
  static Registry& r = *new Registry();
  return r;
}

bool installed(const Object* token) {
  auto& list = registry().installed;
  return std::find(list.begin(), list.end(), token) != list.end();
}

// The monitors whose handlers this thread is inside, innermost last.
thread_local std::vector<const GlobalMonitor*> tRunning;

// Calls of the monitor's handler on this thread's stack; the registry's
// lock is held.
int runningHere(const GlobalMonitor* monitor) {
  return static_cast<int>(std::count(tRunning.begin(), tRunning.end(), monitor));
}

void GlobalMonitor::dealloc() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // An installed monitor over-released by its host stays installed.
  if (parked || installed(this)) return;
  parked = true;
  r.unused.push_back(this);
}

}  // namespace

Object* addGlobalMonitorForEventsMatchingMask(EventMask mask, EventHandler handler) {
  GlobalMonitor* monitor = nullptr;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.unused.empty()) {
      monitor = new GlobalMonitor();
    } else {
      monitor = r.unused.back();
      r.unused.pop_back();
      monitor->parked = false;
      monitor->retain();  // the registry's reference again
    }
    monitor->mask = mask;
    monitor->handler = std::move(handler);
    r.installed.push_back(monitor);
  }
  standin::record("NSEvent addGlobalMonitorForEventsMatchingMask", {std::to_string(mask), describe(monitor)});
  return monitor;
}

void removeMonitor(Object* eventMonitor) {
  // Only compared, never touched, until it is known to be one of ours.
  GlobalMonitor* found = nullptr;
  EventHandler handler;  // let go outside the lock: it may own anything
  {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = std::find(r.installed.begin(), r.installed.end(), eventMonitor);
    if (it != r.installed.end()) {
      found = *it;
      r.installed.erase(it);
      handler.swap(found->handler);
      found->mask = 0;
      // No post starts a new call now; the ones under way end first.
      r.callEnded.wait(lock, [&] { return found->running == runningHere(found); });
    }
  }
  // A monitor of ours is alive until released here; a stranger is not read.
  if (found) noteArgumentRetainCount("NSEvent removeMonitor", found);
  standin::record("NSEvent removeMonitor", {found ? describe(found) : "(not a monitor)"});
  release(found);
}

}  // namespace pf

namespace standin {

std::size_t postEvent(pf::Event* event) {
  if (!event) return 0;
  auto& r = pf::registry();
  std::vector<pf::GlobalMonitor*> snapshot;
  {
    std::lock_guard lock(r.mutex);
    snapshot = r.installed;
  }
  std::size_t ran = 0;
  unsigned type = event->type();
  for (auto* m : snapshot) {
    pf::EventHandler handler;
    {
      // Still installed, and still the same monitor: tokens are reused.
      std::lock_guard lock(r.mutex);
      if (!pf::installed(m) || type >= 64 || !(m->mask & (pf::EventMask{1} << type))) continue;
      handler = m->handler;
      ++m->running;
      pf::tRunning.push_back(m);
    }
    {
      // Ended however the handler leaves, or its removal would wait forever.
      struct CallEnd {
        pf::Registry& r;
        pf::GlobalMonitor* m;
        ~CallEnd() {
          {
            std::lock_guard lock(r.mutex);
            pf::tRunning.pop_back();
            --m->running;
          }
          r.callEnded.notify_all();
        }
      } end{r, m};
      handler(event);
    }
    ++ran;
  }
  record("NSEvent post", {std::to_string(type), std::to_string(event->keyCode()), std::to_string(ran)});
  return ran;
}

std::vector<InstalledMonitor> installedMonitors() {
  auto& r = pf::registry();
  std::lock_guard lock(r.mutex);
  std::vector<InstalledMonitor> out;
  for (auto* m : r.installed) out.push_back({m, m->mask});
  return out;
}

namespace detail {
void resetEventMonitors() {
  std::vector<pf::GlobalMonitor*> old;
  std::vector<pf::EventHandler> handlers;
  {
    auto& r = pf::registry();
    std::lock_guard lock(r.mutex);
    old.swap(r.installed);
    for (auto* m : old) {
      handlers.push_back(std::move(m->handler));
      m->handler = nullptr;
      m->mask = 0;
    }
  }
  for (auto* m : old) m->release();
}
}  // namespace detail

}  // namespace standin

extern "C" size_t OVPostKeyEvent(unsigned type, unsigned keyCode) {
  auto event = pf::Event::make(type, keyCode);
  return standin::postEvent(event.get());
}
