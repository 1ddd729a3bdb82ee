// Whether a copy of the application runs from a given bundle path.
#pragma once

#include <string>

namespace ov {

bool IsApplicationAtPathRunning(const std::string& path);

}  // namespace ov
