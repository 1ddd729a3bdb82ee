// Reopening the application from its new place once this process has ended.
#pragma once

#include <string>

namespace ov {

void Relaunch(const std::string& destination);

}  // namespace ov
