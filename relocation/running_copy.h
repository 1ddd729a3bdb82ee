// Whether a copy of the application runs from a given bundle path.
#pragma once

#include <string>

namespace ov {

bool IsApplicationAtPathRunning(const std::string& path);

// The shell pipeline of the process-list method for a standardised bundle
// path: its status is 0 when some process's executable lies inside it.
std::string ProcessListCommandLine(const std::string& standardizedPath);

}  // namespace ov
