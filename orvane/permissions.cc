#include "orvane/permissions.h"

namespace ov {

AutomationOutcome automationOutcome(std::int32_t status) {
  switch (status) {
    case kNoErr:
      return {true, kAutomationAllowedLog};
    case kProcNotFound:
      return {true, kAutomationNotRunningLog};
    case kErrAEEventNotPermitted:
      return {false, kAutomationRefusedLog};
    case kErrAEEventWouldRequireUserConsent:
      return {true, kAutomationConsentRequiredLog};
    default:
      return {true, nullptr};
  }
}

}  // namespace ov
