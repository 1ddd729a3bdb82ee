// The desktop-service exports. Each holds its own reference to every object
// argument for the call (Borrowed) and releases whatever it made before it
// returns.
#include "orvane/orvane.h"

#include "orvane/borrowed.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/workspace.h"

using ov::Borrowed;

extern "C" {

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
