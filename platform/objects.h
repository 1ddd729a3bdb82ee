// Seam: the platform's objects (NSObject and the Foundation kinds that cross
// the library's boundary: string, array, dictionary, number, URL, error).
//
// May live here: the opaque object type, the backend's retain and release,
// and free functions for the kinds and accessors the logic uses. Nothing
// else: an object is an incomplete type here (an `id` on macOS, a stand-in
// object on Linux, completed privately in platform/standin/objects.h), so no
// vtable, typeinfo or data member of a backend reaches the logic.
//
// Every function accepts nil and answers nil, std::nullopt, NO or 0 for it,
// as a message to nil does; so does a function given an object of another
// kind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "include/orvane/objects.h"

namespace pf {

using Object = OVObject;

// retain, release, autorelease. With no autorelease pool on this thread the
// object is kept for the life of the process, as the platform does.
Object* retain(Object* o);
void release(Object* o);
Object* autorelease(Object* o);

// An owning reference: releases through the backend on destruction.
// Ref<T>::adopt takes over a +1 reference (a new object); Ref<T>::retain
// adds one of its own. T is Object, or a backend's own complete type.
template <class T = Object>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  static Ref retain(T* p) {
    if (p) ::pf::retain(p);
    return adopt(p);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) ::pf::retain(p_);
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(Ref<U>&& o) noexcept : p_(o.leak()) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) ::pf::release(p_);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up ownership without releasing.
  T* leak() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// description; "(null)" for nil.
std::string describe(const Object* o);

// ---- NSString

// UTF8String; nullopt for nil or another kind.
std::optional<std::string> stringValue(const Object* o);
// stringWithUTF8String:
Ref<Object> makeString(std::string text);
// isEqualToString: NO when either side is nil or not a string.
bool isEqualToString(const Object* string, const Object* other);

// ---- NSArray, NSMutableArray

bool isArray(const Object* o);
// count
std::size_t arrayCount(const Object* array);
// objectAtIndex:, nil when out of range.
Object* arrayObjectAtIndex(const Object* array, std::size_t index);
// [NSMutableArray array], owned by the caller.
Ref<Object> makeMutableArray();
// addObject:; nil is ignored (the platform would raise), as is an array
// that is not mutable.
void arrayAddObject(Object* mutableArray, Object* object);

// ---- NSDictionary

bool isDictionary(const Object* o);
// objectForKey: with a string key.
Object* dictionaryObjectForKey(const Object* dictionary, const std::string& key);
// dictionaryWithObjects:forKeys:, owned by the caller; pairs of key and
// value, a pair with nil on either side left out.
Ref<Object> makeDictionary(const std::vector<std::pair<Object*, Object*>>& entries);

// ---- NSNumber

// numberWithBool:
Ref<Object> numberWithBool(bool value);

// ---- NSURL

// fileURLWithPath: for an absolute POSIX path.
Ref<Object> fileURLWithPath(const std::string& path);
// URLWithString:; nil when the text has no scheme.
Ref<Object> URLWithString(const std::string& text);
// path: for a file URL the POSIX path; nullopt for nil or another kind.
std::optional<std::string> urlPath(const Object* o);

// ---- NSError

// localizedDescription; nullopt for nil or another kind.
std::optional<std::string> errorLocalizedDescription(const Object* error);

}  // namespace pf
