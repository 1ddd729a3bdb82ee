// Strings tables of bundles (the .strings files of Resources/<lang>.lproj):
// a property list (XML or binary) of strings, or the classic text form of
// "key" = "value"; lines, in UTF-8 or in UTF-16 with its byte-order mark.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pf::bundle {

using StringsEntries = std::vector<std::pair<std::string, std::string>>;

// The entries in file order; nullopt when the bytes do not parse.
std::optional<StringsEntries> parseStringsTable(const std::string& bytes);

struct StringsTable {
  bool parsed = false;     // false: the file is there but does not parse
  StringsEntries entries;  // sorted by key, one entry each
  // The text for a key; nullptr when the table has none.
  const std::string* find(const std::string& key) const;
};

// The table in the file at `path`, read and parsed once for the life of the
// process, as the platform keeps a bundle's tables (a later change to the
// file is not seen); nullptr while there is no file to read.
const StringsTable* stringsTableAtPath(const std::string& path);

}  // namespace pf::bundle
