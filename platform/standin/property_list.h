// What only the stand-in and its tests use of property lists.
#pragma once

#include <cstddef>
#include <string>

#include "platform/property_list.h"
#include "platform/standin/objects.h"

namespace pf {

// The deepest nesting of arrays and dictionaries read, the root's included:
// a file nested deeper is no property list here. libplist parses the binary
// form, and frees and writes every tree, by recursion.
inline constexpr size_t kMaxPropertyListNesting = 512;

// Whether libplist reads the property list into a tree that lacks
// part of what the file holds, so that writing the tree back would lose it:
// a UTF-16 string with a surrogate that is not one of a pair, which
// libplist drops; an integer of 16 bytes whose high half is not zero (a
// negative one, or one beyond 64 bits), of which libplist keeps the low
// half; an integer of the XML form that libplist reads as another number (a
// leading zero taken for octal, letters after the digits, a value beyond 64
// bits).
bool readingLosesPartOf(const std::string& bytes);

// Writes a property list as XML; empty when the object cannot be written.
std::string xmlPropertyListData(const Object* plist);

}  // namespace pf
