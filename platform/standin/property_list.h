// What only the stand-in and its tests use of property lists.
#pragma once

#include <string>

#include "platform/property_list.h"
#include "platform/standin/objects.h"

namespace pf {

// Writes a property list as XML; empty when the object cannot be written.
std::string xmlPropertyListData(const Object* plist);

}  // namespace pf
