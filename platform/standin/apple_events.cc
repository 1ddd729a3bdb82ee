// Automation permission: the status is scripted per target. A record that
// no longer belongs to a live descriptor is refused the way the platform
// refuses a bad descriptor, so a caller that gives up the descriptor too
// early is seen.
#include "platform/standin/apple_events.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/standin/desktop_scripting.h"
#include "platform/standin/fork_safety.h"
#include "platform/standin/journal.h"

namespace pf {
namespace {

constexpr std::uint32_t kTypeApplicationBundleID = 0x62756E64;  // 'bund'
constexpr OSStatus kErrAEDescNotFound = -1701;

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
struct State {
  standin::ForkSafeMutex mutex;
  std::set<const AEAddressDesc*> live;
};
State& state() {
  static State& s = *new State();
  return s;
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

AppleEventDescriptor::AppleEventDescriptor(std::optional<std::string> id)
    : desc_{kTypeApplicationBundleID, std::move(id)} {
  std::lock_guard lock(state().mutex);
  state().live.insert(&desc_);
}

AppleEventDescriptor::~AppleEventDescriptor() {
  std::lock_guard lock(state().mutex);
  state().live.erase(&desc_);
}

Ref<AppleEventDescriptor> AppleEventDescriptor::descriptorWithBundleIdentifier(const Object* bundleIdentifier) {
  auto id = stringValue(bundleIdentifier);
  noteArgumentRetainCount("NSAppleEventDescriptor descriptorWithBundleIdentifier", bundleIdentifier);
  standin::record("NSAppleEventDescriptor descriptorWithBundleIdentifier", {id.value_or("(nil)")});
  return Ref<AppleEventDescriptor>::adopt(new AppleEventDescriptor(id));
}

namespace appleEventDescriptor {
Ref<Object> descriptorWithBundleIdentifier(const Object* bundleIdentifier) {
  return AppleEventDescriptor::descriptorWithBundleIdentifier(bundleIdentifier);
}
const AEAddressDesc* aeDesc(const Object* descriptor) {
  auto* d = as<AppleEventDescriptor>(descriptor);
  return d ? d->aeDesc() : nullptr;
}
}  // namespace appleEventDescriptor

OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                               AEEventID theAEEventID, bool askUserIfNeeded) {
  bool live;
  {
    std::lock_guard lock(state().mutex);
    live = target && state().live.count(target);
  }
  std::string who = !live ? "(no descriptor)" : target->bundleIdentifier.value_or("(nil)");
  standin::record("AEDeterminePermissionToAutomateTarget",
                  {who, hex(theAEEventClass), hex(theAEEventID), askUserIfNeeded ? "YES" : "NO"});
  if (!live) return kErrAEDescNotFound;
  return standin::automationStatus(target->bundleIdentifier);
}

}  // namespace pf
