// The permission checks' own texts and the automation-status table.
#pragma once

#include <cstdint>

namespace ov {

// "****", the platform's typeWildCard: any event class, any event ID.
constexpr std::uint32_t kAnyAppleEvent = 0x2A2A2A2A;

constexpr std::int32_t kNoErr = 0;
constexpr std::int32_t kProcNotFound = -600;
constexpr std::int32_t kErrAEEventNotPermitted = -1743;
constexpr std::int32_t kErrAEEventWouldRequireUserConsent = -1744;

inline constexpr char kAutomationAllowedLog[] = "SIP check successfull for app with id '%@'";
inline constexpr char kAutomationNotRunningLog[] = "Not running app with id '%@'";
inline constexpr char kAutomationRefusedLog[] = "User didn't allow usage for app with id '%@'";
inline constexpr char kAutomationConsentRequiredLog[] = "User consent required for app with id '%@'";

// The Accessibility list of the Security and Privacy settings pane.
inline constexpr char kAccessibilitySettingsURL[] =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

struct AutomationOutcome {
  bool allowed;
  const char* logFormat;  // nullptr: nothing is logged
};

// Only an explicit refusal denies; every other status, known or not, allows.
AutomationOutcome automationOutcome(std::int32_t status);

}  // namespace ov
