// Seam: Authorization Services (AuthorizationCreate, AuthorizationCopyRights,
// AuthorizationFree), the run-time symbol lookup the library finds the
// privileged-execution function with, the tool's communications pipe and
// waitpid(2).
//
// May live here: the platform's status codes, flags and item sets as this
// library uses them, and those calls. The stand-in scripts the dialog's
// answer and starts privileged tools as children of this process, connected
// to the communications pipe when one is asked for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
// has been started; the tool ends as a child of this process. Given a
// communications pipe, the tool has it as its standard input and output, and
// the caller closes it.
using AuthorizationExecuteWithPrivilegesFunction = OSStatus (*)(AuthorizationRef authorization, const char* pathToTool,
                                                                AuthorizationFlags options, char* const* arguments,
                                                                std::FILE** communicationsPipe);

// RTLD_DEFAULT as the platform spells it: every image loaded in the process.
inline void* const kRTLDDefault = reinterpret_cast<void*>(-2);

// dlsym(3): the address of a symbol, or null.
void* dlsym(void* handle, const char* symbol);

// One line from a communications pipe, without its line feed; false at the
// pipe's end or on an error before a line feed. Reads byte by byte, so that
// nothing past the line is taken from the pipe, and again when a signal
// interrupts it. A null pipe has no line.
bool readLine(std::FILE* pipe, std::string* line);

// fclose(3); a null pipe is nothing to close.
void closePipe(std::FILE* pipe);

// waitpid(2) for one child, again when a signal interrupts it: the child's
// id once it has ended, or -1; its status in the BSD layout.
pid_t waitpid(pid_t pid, int* status);

}  // namespace pf
