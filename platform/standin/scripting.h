// Answers the stand-in scripts where Linux has no such service. Each can be
// set by a test in this process, or from outside through the environment
// variable named beside it (read at each use).
#pragma once

#include <optional>
#include <string>

namespace standin {

// The frontmost application's bundle identifier (ORVANE_FRONTMOST); nullopt
// for no frontmost application. "" stands for one without an identifier.
void setFrontmostApplication(std::optional<std::string> bundleIdentifier);
std::optional<std::string> frontmostApplication();

}  // namespace standin
