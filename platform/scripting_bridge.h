// Seam: ScriptingBridge (SBApplication, SBObject, SBElementArray).
//
// May live here: the scripting-bridge objects through which the library
// sends Apple events to another application, and the run-time selectors it
// names their properties by. The stand-in plays Finder with a scripted
// selection (standin/desktop_scripting.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/objects.h"

namespace pf {

// A selector named at run time.
struct Selector {
  std::string name;
};
inline Selector NSSelectorFromString(std::string_view name) {
  return Selector{std::string(name)};
}

namespace sbApplication {
// [[SBApplication alloc] initWithBundleIdentifier:]; nil for a nil
// identifier.
Ref<Object> initWithBundleIdentifier(const Object* bundleIdentifier);
// The application's `selection` property (Finder's), as an SBObject
// reference; nil for an application that has none.
Ref<Object> selection(Object* application);
// Gives the application a delegate whose eventDidFail:withError: answers
// nil: an error event then makes the call that sent it yield nil, where with
// no delegate the scripting bridge raises an exception.
void setDelegateAnsweringNil(Object* application);
}  // namespace sbApplication

namespace sbObject {
// get: evaluates the reference now; nil when the application yields nothing.
Ref<Object> get(Object* reference);
}  // namespace sbObject

namespace sbElementArray {
// arrayByApplyingSelector:: the property named by the selector, asked of
// every element with one event; in the elements' order. nil when the
// application answers nothing, or when the object is not an element array.
Ref<Object> arrayByApplyingSelector(Object* elements, const Selector& selector);
}  // namespace sbElementArray

}  // namespace pf
