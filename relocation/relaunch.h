// Reopening the application from its new place once this process has ended.
#pragma once

#include <string>

namespace ov {

void Relaunch(const std::string& destination);

// The background shell line that waits for process `pid` to end, clears the
// quarantine attribute from `destination` (recursively on AppKit later than
// 949) and opens it.
std::string RelaunchWatcherCommand(int pid, double appKitVersion, const std::string& destination);

}  // namespace ov
