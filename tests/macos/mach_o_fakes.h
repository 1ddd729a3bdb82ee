// The fakes under the Mach-O tables (mach_o_fakes.cc).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvane/objects.h"

namespace fake {

// Objects of the report walk, never freed.
OVObject* string(const std::string& text);
OVObject* number();
OVObject* array(std::vector<OVObject*> items);
OVObject* dictionary(std::vector<std::pair<std::string, OVObject*>> entries);

// The machine placement asks: search-path answers by (directory, domain
// mask), folders with their entries, symbolic links resolved.
struct Machine {
  std::map<std::pair<int, unsigned>, std::vector<std::string>> searchPaths;
  std::map<std::string, std::vector<std::string>> folders;
  std::map<std::string, std::string> links;
};
void setMachine(Machine m);

}  // namespace fake
