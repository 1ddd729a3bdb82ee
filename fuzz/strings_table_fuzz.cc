// A bundle's strings table, in any of its forms. A text that is valid UTF-8
// reads the same in UTF-16 of either byte order behind its mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/standin/bundle.h"

namespace {

// The text's code points; nothing unless it is valid UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF).
std::optional<std::u32string> codePoints(const std::string& text) {
  std::u32string out;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, n = text.size(); i < n;) {
    unsigned c = b[i];
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
    if (extra == 9 || extra > n - 1 - i) return std::nullopt;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out += cp;
    i += extra + 1;
  }
  return out;
}

std::string utf16(const std::u32string& points, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  auto unit = [&](char32_t u) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += little ? low : high;
    out += little ? high : low;
  };
  for (char32_t cp : points) {
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto entries = pf::bundle::parseStringsTable(bytes);
  // A UTF-8 mark is dropped from a UTF-8 table only; the binary form is no text.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 || bytes.compare(0, 8, "bplist00") == 0) return 0;
  if (auto points = codePoints(bytes)) {
    for (bool little : {true, false})
      if (pf::bundle::parseStringsTable(utf16(*points, little)) != entries) std::abort();
  }
  return 0;
}
