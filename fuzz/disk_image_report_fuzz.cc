// Property-list bytes, as the disk-image tool's report, through the reader
// and the walk that looks for the bundle's device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/property_list.h"
#include "relocation/disk_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto report = pf::propertyListWithData(std::string(reinterpret_cast<const char*>(data), size));
  for (const char* device : {"/dev/disk4", "/dev/loop0", ""}) {
    auto found = ov::FindDiskImageDevice(report.get(), device);
    if (found && *found != device) std::abort();
  }
  return 0;
}
