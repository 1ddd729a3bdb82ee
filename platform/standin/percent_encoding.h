// Percent-encoding of paths, as file URLs and the trash's info files carry
// them.
#pragma once

#include <string>

namespace standin {

// A path as a URL path: letters, digits, "/" and the characters a path
// segment may hold unescaped ("-._~!$&'()*+,;=:@") stay; every other byte
// becomes %XX, in upper-case hex.
std::string percentEncodePath(const std::string& path);

// %XX sequences back to their bytes; a "%" without two hex digits stays.
std::string percentDecode(const std::string& text);

}  // namespace standin
