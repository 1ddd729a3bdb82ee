// What only the stand-in and its tests use of the platform's path rules.
#pragma once

#include <string>

#include "platform/paths.h"

namespace pf::path {

// stringByExpandingTildeInPath: "~" and "~/..." through the home folder.
std::string stringByExpandingTildeInPath(const std::string& path);

}  // namespace pf::path
