// Which disk image, if any, the running bundle was started from.
#pragma once

#include <optional>
#include <string>

#include "platform/objects.h"

namespace ov {

// The device of the disk-image volume holding the bundle's folder, or nullopt.
std::optional<std::string> ContainingDiskImageDevice(const std::string& path);

// The walk over the disk-image tool's report: the device name when an entity
// of an attached image has it as its "dev-entry", else nullopt. The first
// element of the wrong kind ends the search.
std::optional<std::string> FindDiskImageDevice(const pf::Object* report, const std::string& device);

}  // namespace ov
