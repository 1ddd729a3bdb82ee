// The desktop-service exports. Each holds its own reference to every object
// argument for the call (Borrowed) and releases whatever it made before it
// returns.
#include "orvane/orvane.h"

#include "orvane/borrowed.h"
#include "orvane/notify_delegate.h"
#include "orvane/permissions.h"
#include "orvane/text.h"
#include "platform/accessibility.h"
#include "platform/apple_events.h"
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
  auto descriptor = pf::AppleEventDescriptor::descriptorWithBundleIdentifier(bundleIdentifier);
  // The record belongs to the descriptor, held until the call has returned.
  const pf::AEAddressDesc* target = descriptor ? descriptor->aeDesc() : nullptr;
  pf::OSStatus status =
      pf::AEDeterminePermissionToAutomateTarget(target, ov::kAnyAppleEvent, ov::kAnyAppleEvent, askUserIfNeeded);
  ov::AutomationOutcome outcome = ov::automationOutcome(status);
  if (outcome.logFormat) pf::NSLog(ov::format(outcome.logFormat, {pf::describe(bundleIdentifier)}));
  return outcome.allowed;
}

}  // namespace

NotifyDelegate::NotifyDelegate() = default;
NotifyDelegate::~NotifyDelegate() = default;

const char* NotifyDelegate::className() const {
  return "NotifyDelegate";
}

bool NotifyDelegate::userNotificationCenterShouldPresentNotification(pf::UserNotificationCenter*,
                                                                     pf::UserNotification*) {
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
  auto no = pf::Number::makeBool(false);
  auto options = pf::Dictionary::make({{pf::kAXTrustedCheckOptionPrompt, no.get()}});
  bool trusted = pf::AXIsProcessTrustedWithOptions(options.get());
  if (!trusted && openSettings != 0) {
    auto url = pf::URL::URLWithString(ov::kAccessibilitySettingsURL);
    pf::workspace::openURL(url.get());
  }
  return trusted ? 1 : 0;
}

OVObject* getFinderSelectedFiles(void) {
  auto finderIdentifier = pf::makeString(kFinderBundleIdentifier);
  // Finder receives no event the user has refused.
  if (!automationPermitted(finderIdentifier.get(), false)) return nullptr;

  auto result = pf::MutableArray::make();
  auto finder = pf::SBApplication::initWithBundleIdentifier(finderIdentifier.get());
  pf::Ref<pf::Object> items;
  if (finder) {
    auto selection = finder->selection();
    if (selection) items = selection->get();
  }
  // One request for the whole selection, never item by item.
  auto* elements = pf::as<pf::SBElementArray>(items.get());
  pf::Ref<pf::Array> values =
      elements ? elements->arrayByApplyingSelector(pf::NSSelectorFromString(kFinderURLProperty)) : nullptr;
  if (values)
    for (auto* value : values->items()) result->addObject(value);
  return pf::autorelease(result.leak());
}

OVObject* addKeyboardMonitor(OVKeyCallback callback) {
  // The handler's only state is the callback pointer, captured by value.
  return pf::addGlobalMonitorForEventsMatchingMask(kKeyboardMonitorMask, [callback](pf::Event* event) {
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
  if (!delegate) delegate = new NotifyDelegate();
  auto notification = pf::UserNotification::make();
  notification->setTitle(title);
  notification->setInformativeText(informativeText);
  notification->setSoundName(pf::NSUserNotificationDefaultSoundName);
  // Set again on every call: other code may have replaced it meanwhile.
  if (auto* center = pf::UserNotificationCenter::defaultUserNotificationCenter()) {
    center->setDelegate(delegate);
    center->deliverNotification(notification.get());
  }
}

OVBool isFrontMostApplication(OVObject* bundleIdentifier) {
  Borrowed hold(bundleIdentifier);
  auto app = pf::workspace::frontmostApplication();
  // [frontmost.bundleIdentifier isEqualToString:arg]: nil on either side is NO.
  std::optional<std::string> frontmost = app ? app->bundleIdentifier() : std::nullopt;
  std::optional<std::string> wanted = pf::stringValue(bundleIdentifier);
  return frontmost && wanted && *frontmost == *wanted;
}

OVBool loginItemSetEnabled(OVObject* bundleIdentifier, OVBool enabled) {
  Borrowed hold(bundleIdentifier);
  return pf::SMLoginItemSetEnabled(bundleIdentifier, enabled != 0) ? 1 : 0;
}

void playSound(OVObject* path) {
  Borrowed hold(path);
  if (auto sound = pf::Sound::initWithContentsOfFile(path, false)) sound->play();
}

void relaunchApplication(OVObject* path) {
  Borrowed hold(path);
  // Without a path there is nothing to open; the process still ends, as the
  // caller asked.
  if (auto p = pf::stringValue(path)) pf::Task::launch("/usr/bin/open", {*p});
  pf::exitProcess(0);
}

}  // extern "C"

// ---- Relocation: the host's entry, forwarded to the relocation driver.
extern "C" void moveToApplicationFolder(void) {
  QJMoveToApplicationsFolderIfNecessary();
}
