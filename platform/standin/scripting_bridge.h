// The stand-in's scripting-bridge objects as C++ classes behind the free
// functions of platform/scripting_bridge.h. Private to the stand-in and its
// tests.
#pragma once

#include <atomic>

#include "platform/scripting_bridge.h"
#include "platform/standin/objects.h"

namespace pf {

// A reference to an object inside the scripted application; nothing is sent
// until it is evaluated.
class SBObject : public Object {
 public:
  // get: evaluates the reference now; nil when the application yields nothing.
  virtual Ref<Object> get();
  const char* className() const override { return "SBObject"; }

 protected:
  SBObject() = default;
};

// The elements of an evaluated reference.
class SBElementArray : public Array {
 public:
  // arrayByApplyingSelector:: the property named by the selector, asked of
  // every element with one event; in the elements' order, or nil.
  virtual Ref<Array> arrayByApplyingSelector(const Selector& selector) const;
  const char* className() const override { return "SBElementArray"; }

 protected:
  explicit SBElementArray(const std::vector<Object*>& items) : Array(items) {}
};

class SBApplication : public SBObject {
 public:
  // alloc, initWithBundleIdentifier:; nil for a nil identifier.
  static Ref<SBApplication> initWithBundleIdentifier(const Object* bundleIdentifier);
  // The application's `selection` property (Finder's), as a reference; nil
  // for an application that has none.
  virtual Ref<SBObject> selection();
  const char* className() const override { return "SBApplication"; }

  // An error event's outcome: nil with the delegate that answers nil; with
  // no delegate the platform raises an exception, which ends a host that
  // does not catch it, and so does the stand-in.
  Ref<Object> eventDidFail(const char* event) const;
  void setDelegateAnsweringNil() { answersNil_ = true; }

 protected:
  SBApplication() = default;

 private:
  std::atomic<bool> answersNil_{false};
};

}  // namespace pf
