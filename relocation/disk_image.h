// Which disk image, if any, the running bundle was started from.
#pragma once

#include <optional>
#include <string>

namespace ov {

// The device of the disk-image volume holding the bundle's folder, or nullopt.
std::optional<std::string> ContainingDiskImageDevice(const std::string& path);

}  // namespace ov
