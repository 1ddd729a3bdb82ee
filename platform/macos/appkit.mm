// The AppKit services of the seam: alerts (platform/alert.h), the workspace
// (workspace.h), sounds (desktop.h), global event monitors (events.h) and
// user notifications (notifications.h, Foundation's).
#include "platform/alert.h"
#include "platform/desktop.h"
#include "platform/events.h"
#include "platform/macos/bridge.h"
#include "platform/notifications.h"
#include "platform/workspace.h"

// NSUserNotification is deprecated from macOS 11, the arm64 slice's minimum;
// it is still what macOS 10.14 offers.
#pragma clang diagnostic ignored "-Wdeprecated-declarations"

namespace pf {
using namespace mac;

// ---- alert.h
namespace alert {
namespace {
NSAlert* A(Object* o) {
  return [ID(o) isKindOfClass:[NSAlert class]] ? (NSAlert*)ID(o) : nil;
}
}  // namespace

Ref<Object> allocInit() {
  return adopted([[NSAlert alloc] init]);
}
void setMessageText(Object* alert, const std::string& t) {
  if (NSString* s = NSStr(t)) [A(alert) setMessageText:s];
}
void setInformativeText(Object* alert, const std::string& t) {
  if (NSString* s = NSStr(t)) [A(alert) setInformativeText:s];
}
Object* addButtonWithTitle(Object* alert, const std::string& title) {
  NSString* s = NSStr(title);
  return s ? OBJ([A(alert) addButtonWithTitle:s]) : nullptr;
}
void setShowsSuppressionButton(Object* alert, bool shows) {
  [A(alert) setShowsSuppressionButton:shows ? YES : NO];
}
Object* suppressionButton(Object* alert) {
  return OBJ([A(alert) suppressionButton]);
}
long runModal(Object* alert) {
  return [A(alert) runModal];
}
}  // namespace alert

namespace button {
namespace {
NSButton* B(Object* o) {
  return [ID(o) isKindOfClass:[NSButton class]] ? (NSButton*)ID(o) : nil;
}
}  // namespace
void setKeyEquivalent(Object* b, const std::string& key) {
  if (NSString* s = NSStr(key)) [B(b) setKeyEquivalent:s];
}
Object* cell(Object* b) {
  return OBJ([B(b) cell]);
}
long state(Object* b) {
  return [B(b) state];
}
}  // namespace button

namespace buttonCell {
namespace {
NSCell* C(Object* o) {
  return [ID(o) isKindOfClass:[NSCell class]] ? (NSCell*)ID(o) : nil;
}
}  // namespace
void setControlSize(Object* cell, long size) {
  [C(cell) setControlSize:static_cast<NSControlSize>(size)];
}
void setFont(Object* cell, Object* font) {
  [C(cell) setFont:[ID(font) isKindOfClass:[NSFont class]] ? (NSFont*)ID(font) : nil];
}
}  // namespace buttonCell

namespace font {
Ref<Object> systemFontOfSize(double pointSize) {
  return retained([NSFont systemFontOfSize:pointSize]);
}
double smallSystemFontSize() {
  return [NSFont smallSystemFontSize];
}
}  // namespace font

namespace application {
// NSApp is nil in a process without an application object: NO, nothing.
bool isActive() {
  return [NSApp isActive];
}
void activateIgnoringOtherApps(bool ignoringOtherApps) {
  [NSApp activateIgnoringOtherApps:ignoringOtherApps ? YES : NO];
}
}  // namespace application

// ---- workspace.h
namespace runningApplication {
namespace {
NSRunningApplication* R(const Object* o) {
  return [ID(o) isKindOfClass:[NSRunningApplication class]] ? (NSRunningApplication*)ID(o) : nil;
}
}  // namespace
Object* bundleIdentifier(const Object* application) {
  return OBJ([R(application) bundleIdentifier]);
}
Object* bundleURL(const Object* application) {
  return OBJ([R(application) bundleURL]);
}
}  // namespace runningApplication

namespace workspace {
Ref<Object> frontmostApplication() {
  return retained([[NSWorkspace sharedWorkspace] frontmostApplication]);
}
std::vector<Ref<Object>> runningApplications() {
  std::vector<Ref<Object>> out;
  NSArray* apps = [[NSWorkspace sharedWorkspace] runningApplications];
  NSUInteger count = [apps count];
  for (NSUInteger i = 0; i < count; ++i) out.push_back(retained([apps objectAtIndex:i]));
  return out;
}
bool openURL(Object* url) {
  if (![ID(url) isKindOfClass:[NSURL class]]) return false;
  return [[NSWorkspace sharedWorkspace] openURL:(NSURL*)ID(url)];
}
}  // namespace workspace

// ---- desktop.h: sounds (the login item is in services.mm)
namespace sound {
Ref<Object> initWithContentsOfFile(const Object* path, bool byReference) {
  if (!isString(path)) return nullptr;
  return adopted([[NSSound alloc] initWithContentsOfFile:(NSString*)ID(path) byReference:byReference ? YES : NO]);
}
bool play(Object* s) {
  return [ID(s) isKindOfClass:[NSSound class]] && [(NSSound*)ID(s) play];
}
}  // namespace sound

// ---- events.h: the handler is copied into the block, which the platform
// copies and keeps until the monitor is removed.
Object* addGlobalMonitorForEventsMatchingMask(EventMask mask, EventHandler handler) {
  if (!handler) return nullptr;
  return OBJ([NSEvent addGlobalMonitorForEventsMatchingMask:mask
                                                    handler:^(NSEvent* event) {
                                                      handler(OBJ(event));
                                                    }]);
}
void removeMonitor(Object* eventMonitor) {
  if (eventMonitor) [NSEvent removeMonitor:ID(eventMonitor)];
}

// ---- notifications.h
Object* NSUserNotificationDefaultSoundName() {
  return OBJ(::NSUserNotificationDefaultSoundName);
}

namespace userNotification {
namespace {
NSUserNotification* N(Object* o) {
  return [ID(o) isKindOfClass:[NSUserNotification class]] ? (NSUserNotification*)ID(o) : nil;
}
NSString* S(Object* o) {
  return isString(o) ? (NSString*)ID(o) : nil;
}
}  // namespace
Ref<Object> allocInit() {
  return adopted([[NSUserNotification alloc] init]);
}
void setTitle(Object* n, Object* title) {
  [N(n) setTitle:S(title)];
}
void setInformativeText(Object* n, Object* informativeText) {
  [N(n) setInformativeText:S(informativeText)];
}
void setSoundName(Object* n, Object* soundName) {
  [N(n) setSoundName:S(soundName)];
}
}  // namespace userNotification

namespace userNotificationCenter {
namespace {
NSUserNotificationCenter* C(Object* o) {
  return [ID(o) isKindOfClass:[NSUserNotificationCenter class]] ? (NSUserNotificationCenter*)ID(o) : nil;
}
}  // namespace
Object* defaultUserNotificationCenter() {
  return OBJ([NSUserNotificationCenter defaultUserNotificationCenter]);
}
void setDelegate(Object* center, Object* delegate) {
  [C(center) setDelegate:(id<NSUserNotificationCenterDelegate>)ID(delegate)];
}
void deliverNotification(Object* center, Object* notification) {
  if (![ID(notification) isKindOfClass:[NSUserNotification class]]) return;
  [C(center) deliverNotification:(NSUserNotification*)ID(notification)];
}
}  // namespace userNotificationCenter

}  // namespace pf
