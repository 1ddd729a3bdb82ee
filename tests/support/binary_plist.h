// Binary property lists written by hand, object by object, for fixtures a
// writer would never make (U+0000 in keys, very deep nesting, objects shared
// many times).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// v as n bytes, most significant first.
inline std::string bigEndian(std::uint64_t v, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = n; i-- > 0; v >>= 8) out[i] = static_cast<char>(v & 0xFF);
  return out;
}

// Object 0 is the root; offsets and references are `width` bytes wide, so
// one byte suits small fixtures only.
inline std::string binaryPlist(const std::vector<std::string>& objects, std::size_t width = 1) {
  std::string out = "bplist00", offsets;
  for (auto& o : objects) {
    offsets += bigEndian(out.size(), width);
    out += o;
  }
  std::size_t table = out.size();
  return out + offsets + std::string(6, '\0') + bigEndian(width, 1) + bigEndian(width, 1) +
         bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
}

}  // namespace testing_support
