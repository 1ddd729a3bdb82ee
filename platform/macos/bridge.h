// What every file of the macOS bridge shares: the frameworks, the seam's
// opaque objects seen as Objective-C objects, and string conversions. The
// bridge is built with ORVANE_OPAQUE_OBJECTS, so its C++ names mangle as the
// logic's do; an OVObject* is an id cast to the seam's opaque type.
//
// Manual reference counting throughout. A method that raises on bad input
// (nil where an object is required, an index out of range) is never sent
// that input: an Objective-C exception crossing C++ frames ends the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/macos/frameworks.h"
#include "platform/objects.h"

namespace pf::mac {

inline id ID(const Object* o) {
  return (id)o;
}
inline Object* OBJ(id o) {
  return (Object*)o;
}

inline bool isString(const Object* o) {
  return [ID(o) isKindOfClass:[NSString class]];
}

// An autoreleased string with the bytes as UTF-8; nil when they are not.
inline NSString* NSStr(const std::string& text) {
  return [[[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding] autorelease];
}

// The UTF-8 text of a string; nullopt for nil or another kind.
inline std::optional<std::string> text(id o) {
  if (!o || ![o isKindOfClass:[NSString class]]) return std::nullopt;
  // Up to the first U+0000: the C string is all UTF8String promises.
  const char* bytes = [(NSString*)o UTF8String];
  if (!bytes) return std::nullopt;
  return std::string(bytes);
}

// An array of strings as texts; elements of another kind are left out.
inline std::vector<std::string> texts(NSArray* array) {
  std::vector<std::string> out;
  NSUInteger count = [array count];
  for (NSUInteger i = 0; i < count; ++i) {
    if (auto t = text([array objectAtIndex:i])) out.push_back(*t);
  }
  return out;
}

// A +1 reference to an object the platform handed back autoreleased (or
// not owned): Ref<Object> owns what it holds.
inline Ref<Object> retained(id o) {
  return Ref<Object>::retain(OBJ(o));
}
// Takes over the +1 reference of alloc/init.
inline Ref<Object> adopted(id o) {
  return Ref<Object>::adopt(OBJ(o));
}

}  // namespace pf::mac
