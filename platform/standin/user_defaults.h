// What only the stand-in and its tests use of the standard user defaults.
#pragma once

#include <string>

#include "platform/user_defaults.h"

namespace pf::userDefaults {

// The file that holds the standard defaults of this process.
std::string standardDefaultsPath();

}  // namespace pf::userDefaults
