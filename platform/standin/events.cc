// Global event monitors with a scripted event source. Posting works on a
// snapshot, so a handler may add or remove monitors: a monitor removed
// meanwhile is skipped, and one added meanwhile waits for the next event,
// also when it got a removed monitor's token back.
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
// removing thread's own stack (a handler removing its own monitor), and for
// calls on threads that are themselves waiting, directly or through others,
// in a removal for a handler of this thread: those cannot end before this
// removal returns, so waiting for them would wait forever (two handlers on
// two threads removing each other's monitors). A removal from outside every
// handler always waits, since no removal can be waiting for it.
#include "platform/events.h"

#include "platform/standin/objects.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "platform/standin/desktop_state.h"
#include "platform/standin/fork_safety.h"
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
  std::uint64_t installation = 0;  // tells a reused token's monitors apart

 protected:
  void dealloc() override;
};

// What one thread is doing with monitors; read by other threads under the
// registry's lock.
struct ThreadCalls {
  std::vector<const GlobalMonitor*> running;  // handlers on this stack, innermost last
  const GlobalMonitor* removing = nullptr;    // the monitor whose calls a removal here awaits
  // A thread that ends inside a handler (exit() called there ends the main
  // thread's without unwinding it) runs it no more.
  ~ThreadCalls();
};

void keepOnlyThisThreadInChild();

struct Registry {
  Registry() { standin::guardAcrossFork(mutex, standin::LockRank::Outer, keepOnlyThisThreadInChild); }
  std::mutex mutex;
  std::condition_variable callEnded;      // also: a removal began or ended
  std::vector<GlobalMonitor*> installed;  // each holds the registry's reference
  std::vector<GlobalMonitor*> unused;     // removed tokens nobody holds
  std::vector<ThreadCalls*> busy;         // threads inside a handler or a removal
  std::uint64_t installations = 0;
};

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
Registry& registry() {
  static Registry& r = *new Registry();
  return r;
}

ThreadCalls::~ThreadCalls() {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    r.busy.erase(std::remove(r.busy.begin(), r.busy.end(), this), r.busy.end());
  }
  r.callEnded.notify_all();
}

bool installed(const Object* token) {
  auto& list = registry().installed;
  return std::find(list.begin(), list.end(), token) != list.end();
}

thread_local ThreadCalls tCalls;

// In a child forked meanwhile only the forking thread goes on: the handlers
// and removals of the others never end there, so nothing waits for them,
// and the waits they had are gone with them. Runs under the registry's lock.
void keepOnlyThisThreadInChild() {
  auto& r = registry();
  r.busy.erase(std::remove_if(r.busy.begin(), r.busy.end(), [](const ThreadCalls* t) { return t != &tCalls; }),
               r.busy.end());
  // Not destroyed first: destroying it would wait for those waiters.
  new (&r.callEnded) std::condition_variable();
}

// The registry's lock is held for these.
bool runs(const ThreadCalls* t, const GlobalMonitor* monitor) {
  return std::find(t->running.begin(), t->running.end(), monitor) != t->running.end();
}

void updateBusy(Registry& r, ThreadCalls* t) {
  bool busy = !t->running.empty() || t->removing;
  auto it = std::find(r.busy.begin(), r.busy.end(), t);
  if (busy && it == r.busy.end()) r.busy.push_back(t);
  if (!busy && it != r.busy.end()) r.busy.erase(it);
}

// Whether `from` waits, directly or through other removals, for a handler
// running on `target`.
bool waitsFor(const Registry& r, const ThreadCalls* from, const ThreadCalls* target) {
  std::vector<const ThreadCalls*> pending{from};
  std::vector<const ThreadCalls*> seen{from};
  while (!pending.empty()) {
    const ThreadCalls* t = pending.back();
    pending.pop_back();
    if (!t->removing) continue;
    for (const ThreadCalls* other : r.busy) {
      if (other == t || !runs(other, t->removing)) continue;
      if (other == target) return true;
      if (std::find(seen.begin(), seen.end(), other) == seen.end()) {
        seen.push_back(other);
        pending.push_back(other);
      }
    }
  }
  return false;
}

// No call of the monitor is under way that this thread's removal must await.
bool callsEnded(const Registry& r, const GlobalMonitor* monitor, const ThreadCalls* self) {
  for (const ThreadCalls* t : r.busy)
    if (t != self && runs(t, monitor) && !waitsFor(r, t, self)) return false;
  return true;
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
    monitor->installation = ++r.installations;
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
      tCalls.removing = found;
      updateBusy(r, &tCalls);
      r.callEnded.notify_all();  // a waiting removal may now wait for this one
      r.callEnded.wait(lock, [&] { return callsEnded(r, found, &tCalls); });
      tCalls.removing = nullptr;
      updateBusy(r, &tCalls);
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
  std::vector<std::pair<pf::GlobalMonitor*, std::uint64_t>> snapshot;
  {
    std::lock_guard lock(r.mutex);
    for (auto* m : r.installed) snapshot.emplace_back(m, m->installation);
  }
  std::size_t ran = 0;
  unsigned type = event->type();
  for (auto [m, installation] : snapshot) {
    pf::EventHandler handler;
    {
      // Still installed, and still the same monitor: tokens are reused.
      std::lock_guard lock(r.mutex);
      if (!pf::installed(m) || m->installation != installation) continue;
      if (type >= 64 || !(m->mask & (pf::EventMask{1} << type))) continue;
      handler = m->handler;
      pf::tCalls.running.push_back(m);
      pf::updateBusy(r, &pf::tCalls);
    }
    {
      // Ended however the handler leaves, or its removal would wait forever.
      struct CallEnd {
        pf::Registry& r;
        ~CallEnd() {
          {
            std::lock_guard lock(r.mutex);
            pf::tCalls.running.pop_back();
            pf::updateBusy(r, &pf::tCalls);
          }
          r.callEnded.notify_all();
        }
      } end{r};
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
