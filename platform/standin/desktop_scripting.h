// Scripting and inspection of the stand-in's desktop services: automation
// permission, accessibility trust, Finder's selection, the global event
// source and the notification centre. Answers can be set by a test in this
// process, or from outside through the environment variable named beside
// them (read at each use); what a test sets wins over the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/notifications.h"
#include "platform/standin/notifications.h"
#include "platform/standin/objects.h"

namespace standin {

// Back to the unscripted state: statuses, trust and selection come from the
// environment again, no monitor is installed, the centre has no delegate and
// forgets what it delivered.
void resetDesktopServices();

// ---- Automation permission

// The status AEDeterminePermissionToAutomateTarget answers for a target;
// "*" stands for every target without an entry of its own, a nil one too.
// ORVANE_AUTOMATION="com.apple.finder=-1743,*=0". With no entry anywhere the
// answer is 0 (noErr).
void setAutomationStatus(const std::string& bundleIdentifier, std::int32_t status);
std::int32_t automationStatus(const std::optional<std::string>& bundleIdentifier);

// ---- Accessibility

// Whether the process is trusted; nullopt goes back to ORVANE_AX_TRUSTED
// ("1" trusted, anything else not), unset meaning not trusted.
void setAccessibilityTrusted(std::optional<bool> trusted);
bool accessibilityTrusted();

// ---- Finder

// The POSIX paths of the items selected in Finder, in Finder's order; Finder
// reports each as its file URL. nullopt goes back to ORVANE_FINDER_SELECTION,
// the paths separated by ':', unset or empty meaning nothing selected.
void setFinderSelection(std::optional<std::vector<std::string>> paths);
std::vector<std::string> finderSelection();

// How Finder answers: with the items, with no object for `get`, with no
// object for arrayByApplyingSelector:, or with an error event for `get` (the
// user refused at the consent prompt, say).
enum class FinderReply { Items, NoItems, NoValues, ErrorForGet };
void setFinderReply(FinderReply reply);

// Scripting-bridge objects alive right now.
std::size_t liveScriptingBridgeObjects();

// ---- Global event source

// Hands the event to every installed monitor whose mask holds bit
// (1 << type), in the order they were installed, on the calling thread.
// Answers how many handlers ran.
std::size_t postEvent(pf::Event* event);

struct InstalledMonitor {
  pf::Object* token;
  pf::EventMask mask;
};
std::vector<InstalledMonitor> installedMonitors();

// ---- Notification centre

// What the default centre was handed and what it presented, in order;
// borrowed, valid until resetDesktopServices.
std::vector<pf::UserNotification*> deliveredNotifications();
std::vector<pf::UserNotification*> presentedNotifications();

}  // namespace standin
