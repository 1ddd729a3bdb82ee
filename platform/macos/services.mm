// The system services of the seam: accessibility trust
// (platform/accessibility.h), the automation permission (apple_events.h),
// AppleScript (apple_script.h), the scripting bridge (scripting_bridge.h),
// Authorization Services (authorization.h) and login items (desktop.h).
#include <dlfcn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>

#include "platform/accessibility.h"
#include "platform/apple_events.h"
#include "platform/apple_script.h"
#include "platform/authorization.h"
#include "platform/desktop.h"
#include "platform/macos/bridge.h"
#include "platform/scripting_bridge.h"

// The scripting bridge makes Finder's classes at run time; its application
// object answers `selection`.
@interface SBApplication (OVFinderSelection)
- (SBObject*)selection;
@end

// An application's error delegate: the event that failed answers nil
// instead of raising an exception through the host's call.
@interface OVErrorsAnswerNil : NSObject
- (id)eventDidFail:(const AEDesc*)event withError:(NSError*)error;
@end
@implementation OVErrorsAnswerNil
- (id)eventDidFail:(const AEDesc*)event withError:(NSError*)error {
  return nil;
}
@end

namespace pf {
using namespace mac;

// ---- accessibility.h
Object* kAXTrustedCheckOptionPrompt() {
  return OBJ((id)::kAXTrustedCheckOptionPrompt);
}
bool AXIsProcessTrustedWithOptions(const Object* options) {
  return ::AXIsProcessTrustedWithOptions((CFDictionaryRef)ID(options)) != 0;
}

// ---- apple_events.h: the seam's address record is the platform's AEDesc,
// only passed on.
namespace appleEventDescriptor {
Ref<Object> descriptorWithBundleIdentifier(const Object* bundleIdentifier) {
  if (!isString(bundleIdentifier)) return nullptr;
  return retained([NSAppleEventDescriptor descriptorWithBundleIdentifier:(NSString*)ID(bundleIdentifier)]);
}
const AEAddressDesc* aeDesc(const Object* descriptor) {
  if (![ID(descriptor) isKindOfClass:[NSAppleEventDescriptor class]]) return nullptr;
  return reinterpret_cast<const AEAddressDesc*>([(NSAppleEventDescriptor*)ID(descriptor) aeDesc]);
}
}  // namespace appleEventDescriptor

OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass theAEEventClass,
                                               AEEventID theAEEventID, bool askUserIfNeeded) {
  // No descriptor (a nil identifier): the Apple Event Manager's paramErr
  // rather than a null record handed to the platform.
  constexpr OSStatus paramErr = -50;
  if (!target) return paramErr;
  return ::AEDeterminePermissionToAutomateTarget(reinterpret_cast<const ::AEAddressDesc*>(target), theAEEventClass,
                                                 theAEEventID, askUserIfNeeded ? 1 : 0);
}

// ---- apple_script.h
namespace appleScript {
Ref<Object> initWithSource(const std::string& source) {
  NSString* s = NSStr(source);
  if (!s) return nullptr;
  return adopted([[NSAppleScript alloc] initWithSource:s]);
}
Ref<Object> executeAndReturnError(Object* script, Ref<Object>* errorInfo) {
  if (![ID(script) isKindOfClass:[NSAppleScript class]]) return nullptr;
  NSDictionary* error = nil;
  NSAppleEventDescriptor* result = [(NSAppleScript*)ID(script) executeAndReturnError:&error];
  if (!result && errorInfo) *errorInfo = retained(error);
  return retained(result);
}
}  // namespace appleScript

// ---- scripting_bridge.h
namespace sbApplication {
Ref<Object> initWithBundleIdentifier(const Object* bundleIdentifier) {
  if (!isString(bundleIdentifier)) return nullptr;
  return adopted([[SBApplication alloc] initWithBundleIdentifier:(NSString*)ID(bundleIdentifier)]);
}
Ref<Object> selection(Object* application) {
  if (![ID(application) isKindOfClass:[SBApplication class]]) return nullptr;
  return retained([(SBApplication*)ID(application) selection]);
}
void setDelegateAnsweringNil(Object* application) {
  if (![ID(application) isKindOfClass:[SBApplication class]]) return;
  // One delegate for every application, made on first use and kept: it has
  // no state, and the application need not keep it alive.
  static void* shared = nullptr;
  void* delegate = __atomic_load_n(&shared, __ATOMIC_ACQUIRE);
  if (!delegate) {
    void* made = (void*)[[OVErrorsAnswerNil alloc] init];
    void* none = nullptr;
    if (__atomic_compare_exchange_n(&shared, &none, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      delegate = made;
    } else {
      [(id)made release];
      delegate = none;
    }
  }
  [(SBApplication*)ID(application) setDelegate:(id)delegate];
}
}  // namespace sbApplication

namespace sbObject {
Ref<Object> get(Object* reference) {
  if (![ID(reference) isKindOfClass:[SBObject class]]) return nullptr;
  return retained([(SBObject*)ID(reference) get]);
}
}  // namespace sbObject

namespace sbElementArray {
Ref<Object> arrayByApplyingSelector(Object* elements, const Selector& selector) {
  NSString* name = NSStr(selector.name);
  if (!name || ![ID(elements) isKindOfClass:[SBElementArray class]]) return nullptr;
  return retained([(SBElementArray*)ID(elements) arrayByApplyingSelector:NSSelectorFromString(name)]);
}
}  // namespace sbElementArray

// ---- authorization.h: the seam's records are the platform's, field for
// field.
static_assert(sizeof(AuthorizationItem) == sizeof(::AuthorizationItem) &&
              offsetof(AuthorizationItem, name) == offsetof(::AuthorizationItem, name) &&
              offsetof(AuthorizationItem, valueLength) == offsetof(::AuthorizationItem, valueLength) &&
              offsetof(AuthorizationItem, value) == offsetof(::AuthorizationItem, value) &&
              offsetof(AuthorizationItem, flags) == offsetof(::AuthorizationItem, flags));
static_assert(sizeof(AuthorizationItemSet) == sizeof(::AuthorizationItemSet) &&
              offsetof(AuthorizationItemSet, count) == offsetof(::AuthorizationItemSet, count) &&
              offsetof(AuthorizationItemSet, items) == offsetof(::AuthorizationItemSet, items));
static_assert(sizeof(AuthorizationFlags) == sizeof(::AuthorizationFlags) && sizeof(OSStatus) == sizeof(::OSStatus));

namespace {
::AuthorizationRef platformRef(AuthorizationRef ref) {
  return reinterpret_cast<::AuthorizationRef>(ref);
}
const ::AuthorizationItemSet* platformSet(const AuthorizationItemSet* set) {
  return reinterpret_cast<const ::AuthorizationItemSet*>(set);
}
}  // namespace

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization) {
  ::AuthorizationRef ref = nullptr;
  // Without a place for the reference the platform makes none and only
  // answers for the rights; asking for one here would leave it unfreed.
  OSStatus status =
      ::AuthorizationCreate(platformSet(rights), platformSet(environment), flags, authorization ? &ref : nullptr);
  if (authorization)
    *authorization = reinterpret_cast<AuthorizationRef>(
        const_cast<AuthorizationOpaqueRef*>(reinterpret_cast<const AuthorizationOpaqueRef*>(ref)));
  return status;
}

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights) {
  return ::AuthorizationCopyRights(platformRef(authorization), platformSet(rights), platformSet(environment), flags,
                                   reinterpret_cast<::AuthorizationRights**>(authorizedRights));
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags) {
  return ::AuthorizationFree(platformRef(authorization), flags);
}

void* dlsym(void* handle, const char* symbol) {
  return ::dlsym(handle, symbol);
}

// A signal the host handles must not cut the wait short: the privileged
// tools would be taken for failed while they still run.
pid_t waitpid(pid_t pid, int* status) {
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, status, 0);
  } while (reaped < 0 && errno == EINTR);
  return reaped;
}

// ---- desktop.h: login items
bool SMLoginItemSetEnabled(const Object* identifier, bool enabled) {
  if (!isString(identifier)) return false;
  return ::SMLoginItemSetEnabled((CFStringRef)ID(identifier), enabled ? 1 : 0) != 0;
}

}  // namespace pf
