// A bundle's strings table, in any of its forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/standin/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pf::bundle::parseStringsTable(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
