// Seam: Authorization Services (AuthorizationCreate, AuthorizationCopyRights,
// AuthorizationFree), the run-time symbol lookup the library finds the
// privileged-execution function with, and wait(2).
//
// May live here: the platform's status codes, flags and item sets as this
// library uses them, and those calls. The stand-in scripts the dialog's
// answer and starts privileged tools as children of this process, so that
// wait() sees their end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pf {

using OSStatus = std::int32_t;
using AuthorizationFlags = std::uint32_t;

inline constexpr OSStatus errAuthorizationSuccess = 0;
inline constexpr OSStatus errAuthorizationCanceled = -60006;

inline constexpr AuthorizationFlags kAuthorizationFlagDefaults = 0;
inline constexpr AuthorizationFlags kAuthorizationFlagInteractionAllowed = 1;
inline constexpr AuthorizationFlags kAuthorizationFlagExtendRights = 2;
inline constexpr AuthorizationFlags kAuthorizationFlagPreAuthorize = 16;

struct AuthorizationItem {
  const char* name;
  std::size_t valueLength;
  void* value;
  std::uint32_t flags;
};

struct AuthorizationItemSet {
  std::uint32_t count;
  AuthorizationItem* items;
};
using AuthorizationRights = AuthorizationItemSet;
using AuthorizationEnvironment = AuthorizationItemSet;

struct AuthorizationOpaqueRef;
using AuthorizationRef = AuthorizationOpaqueRef*;

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);
OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights);
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// The shape of "AuthorizationExecuteWithPrivileges": status 0 once the tool
// has been started; the tool ends as a child of this process.
using AuthorizationExecuteWithPrivilegesFunction = OSStatus (*)(AuthorizationRef authorization, const char* pathToTool,
                                                                AuthorizationFlags options, char* const* arguments,
                                                                std::FILE** communicationsPipe);

// RTLD_DEFAULT as the platform spells it: every image loaded in the process.
inline void* const kRTLDDefault = reinterpret_cast<void*>(-2);

// dlsym(3): the address of a symbol, or null.
void* dlsym(void* handle, const char* symbol);

// wait(2), again when a signal interrupts it: the id of the next child of
// this process to end, or -1; its status in the BSD layout.
pid_t wait(int* status);

}  // namespace pf
