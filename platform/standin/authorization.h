// The Authorization Services statuses and flags only the stand-in answers
// with or reads; the library's own are in platform/authorization.h.
#pragma once

#include "platform/authorization.h"

namespace pf {

inline constexpr OSStatus errAuthorizationInvalidRef = -60002;
inline constexpr OSStatus errAuthorizationDenied = -60005;
inline constexpr OSStatus errAuthorizationInternal = -60008;
inline constexpr OSStatus errAuthorizationToolExecuteFailure = -60031;

inline constexpr AuthorizationFlags kAuthorizationFlagPartialRights = 4;
inline constexpr AuthorizationFlags kAuthorizationFlagDestroyRights = 8;

}  // namespace pf
