// The desktop-service exports. Each holds its own reference to every object
// argument for the call (Borrowed) and releases whatever it made before it
// returns.
#include "include/orvane/orvane.h"

#include "orvane/borrowed.h"
#include "orvane/notify_delegate.h"
#include "orvane/permissions.h"
#include "orvane/system.h"
#include "orvane/text.h"
#include "platform/accessibility.h"
#include "platform/apple_events.h"
#include "platform/classes.h"
#include "platform/desktop.h"
#include "platform/events.h"
#include "platform/notifications.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/scripting_bridge.h"
#include "platform/workspace.h"

using ov::Borrowed;

namespace {

// One literal for the permission check and the scripting-bridge object.
constexpr char kFinderBundleIdentifier[] = "com.apple.finder";
// Finder's property, named at run time.
constexpr char kFinderURLProperty[] = "URL";
// Key-down alone: key-up and modifier changes are not asked for.
constexpr pf::EventMask kKeyboardMonitorMask = pf::NSEventMaskKeyDown;
static_assert(kKeyboardMonitorMask == 1024);

// Shared by checkSIPforAppIdentifier and getFinderSelectedFiles; called
// directly so a host's own symbol of that name cannot step in between.
bool automationPermitted(OVObject* bundleIdentifier, bool askUserIfNeeded) {
  auto descriptor = pf::appleEventDescriptor::descriptorWithBundleIdentifier(bundleIdentifier);
  // The record belongs to the descriptor, held until the call has returned.
  const pf::AEAddressDesc* target = pf::appleEventDescriptor::aeDesc(descriptor.get());
  pf::OSStatus status =
      pf::AEDeterminePermissionToAutomateTarget(target, ov::kAnyAppleEvent, ov::kAnyAppleEvent, askUserIfNeeded);
  ov::AutomationOutcome outcome = ov::automationOutcome(status);
  if (outcome.logFormat) pf::NSLog(ov::format(outcome.logFormat, {pf::describe(bundleIdentifier)}));
  return outcome.allowed;
}

}  // namespace

bool ov::NotifyDelegateShouldPresentNotification(pf::Object*, pf::Object*) {
  return true;
}

extern "C" {

// Null from load until the first showNotification; never released.
OVObject* delegate = nullptr;

OVBool checkSIPforAppIdentifier(OVObject* bundleIdentifier, OVBool askUserIfNeeded) {
  Borrowed hold(bundleIdentifier);
  return automationPermitted(bundleIdentifier, askUserIfNeeded != 0) ? 1 : 0;
}

OVBool checkAccessibilityEnabled(OVBool openSettings) {
  // The platform's own prompt is never asked for, whatever the argument.
  auto no = pf::numberWithBool(false);
  auto options = pf::makeDictionary({{pf::kAXTrustedCheckOptionPrompt(), no.get()}});
  bool trusted = pf::AXIsProcessTrustedWithOptions(options.get());
  if (!trusted && openSettings != 0) {
    auto url = pf::URLWithString(ov::kAccessibilitySettingsURL);
    pf::workspace::openURL(url.get());
  }
  return trusted ? 1 : 0;
}

OVObject* getFinderSelectedFiles(void) {
  auto finderIdentifier = pf::makeString(kFinderBundleIdentifier);
  // Finder receives no event the user has refused.
  if (!automationPermitted(finderIdentifier.get(), false)) return nullptr;

  auto result = pf::makeMutableArray();
  auto finder = pf::sbApplication::initWithBundleIdentifier(finderIdentifier.get());
  // An error event from Finder (the user refusing at the consent prompt,
  // say) would otherwise raise an exception through the host's call.
  pf::sbApplication::setDelegateAnsweringNil(finder.get());
  auto selection = pf::sbApplication::selection(finder.get());
  auto items = pf::sbObject::get(selection.get());
  // One request for the whole selection, never item by item.
  auto values = pf::sbElementArray::arrayByApplyingSelector(items.get(), pf::NSSelectorFromString(kFinderURLProperty));
  for (std::size_t i = 0, n = pf::arrayCount(values.get()); i < n; ++i)
    pf::arrayAddObject(result.get(), pf::arrayObjectAtIndex(values.get(), i));
  return pf::autorelease(result.leak());
}

OVObject* addKeyboardMonitor(OVKeyCallback callback) {
  // The handler's only state is the callback pointer, captured by value.
  return pf::addGlobalMonitorForEventsMatchingMask(kKeyboardMonitorMask, [callback](pf::Object* event) {
    Borrowed hold(event);
    // A null callback is the caller's error; it must not bring the host down
    // at the next key press.
    if (callback) callback(event);
  });
}

void removeMonitor(OVObject* token) {
  Borrowed hold(token);
  pf::removeMonitor(token);
}

void showNotification(OVObject* title, OVObject* informativeText) {
  Borrowed holdTitle(title);
  Borrowed holdText(informativeText);
  // No lock: host threads posting their first notifications at once keep
  // the one delegate stored first and give up their own. The global is the
  // exported plain pointer, so it is reached through the compiler's atomic
  // builtins (libc++ 14, the macOS build's, has no std::atomic_ref).
  if (!__atomic_load_n(&delegate, __ATOMIC_ACQUIRE)) {
    auto made = pf::NotifyDelegateAllocInit();
    OVObject* none = nullptr;
    if (__atomic_compare_exchange_n(&delegate, &none, made.get(), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      made.leak();
  }
  auto notification = pf::userNotification::allocInit();
  pf::userNotification::setTitle(notification.get(), title);
  pf::userNotification::setInformativeText(notification.get(), informativeText);
  pf::userNotification::setSoundName(notification.get(), pf::NSUserNotificationDefaultSoundName());
  // Set again on every call: other code may have replaced it meanwhile.
  pf::Object* center = pf::userNotificationCenter::defaultUserNotificationCenter();
  pf::userNotificationCenter::setDelegate(center, __atomic_load_n(&delegate, __ATOMIC_ACQUIRE));
  pf::userNotificationCenter::deliverNotification(center, notification.get());
}

OVBool isFrontMostApplication(OVObject* bundleIdentifier) {
  Borrowed hold(bundleIdentifier);
  auto app = pf::workspace::frontmostApplication();
  // [frontmost.bundleIdentifier isEqualToString:arg]: nil on either side is NO.
  return pf::isEqualToString(pf::runningApplication::bundleIdentifier(app.get()), bundleIdentifier) ? 1 : 0;
}

OVBool loginItemSetEnabled(OVObject* bundleIdentifier, OVBool enabled) {
  Borrowed hold(bundleIdentifier);
  return pf::SMLoginItemSetEnabled(bundleIdentifier, enabled != 0) ? 1 : 0;
}

void playSound(OVObject* path) {
  Borrowed hold(path);
  if (auto sound = pf::sound::initWithContentsOfFile(path, false)) pf::sound::play(sound.get());
}

void relaunchApplication(OVObject* path) {
  Borrowed hold(path);
  // Without a path there is nothing to open; the process still ends, as the
  // caller asked.
  if (auto p = pf::stringValue(path)) pf::Task::launch(ov::kOpenProgram, {*p});
  pf::exitProcess(0);
}

}  // extern "C"

// ---- Relocation: the host's entry, forwarded to the relocation driver.
extern "C" void moveToApplicationFolder(void) {
  QJMoveToApplicationsFolderIfNecessary();
}
