// Filling the system's own format strings: each "%@" takes the next value,
// as the platform's string formatting does for object descriptions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ov {

std::string format(std::string_view format, const std::vector<std::string>& values);

}  // namespace ov
