// Seam: NSPropertyListSerialization.
//
// Reads XML and binary property lists into platform objects: dictionaries,
// arrays, strings, numbers (booleans, integers, reals), data, dates (which
// are no strings: a date's description is the platform's text for it).
#pragma once

#include <string>

#include "platform/objects.h"

namespace pf {

// propertyListWithData:options:format:error: with options 0 and nothing else
// requested; nil when the bytes do not parse.
Ref<Object> propertyListWithData(const std::string& bytes);

}  // namespace pf
