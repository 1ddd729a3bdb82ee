// Strings tables: the reader of both forms a bundle's .strings file takes,
// and the tables a process has read, each parsed once.
#include "platform/standin/strings_table.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/property_list.h"
#include "platform/standin/files.h"
#include "platform/standin/fork_safety.h"
#include "platform/standin/objects.h"

namespace pf::bundle {
namespace {

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 code units (with surrogate pairs) to UTF-8; nullopt for a broken
// pair.
std::optional<std::string> utf16ToUtf8(const std::vector<unsigned>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned long u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    appendUtf8(out, u);
  }
  return out;
}

// Turns the text into UTF-8 in place: a UTF-16 table by its byte-order
// mark, a UTF-8 one without its mark. False for broken UTF-16.
bool decodeText(std::string& text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool little = b[0] == 0xFF;
    if (n % 2) return false;
    std::vector<unsigned> units;
    units.reserve(n / 2);
    for (size_t i = 2; i + 1 < n; i += 2) units.push_back(little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]);
    auto utf8 = utf16ToUtf8(units);
    if (!utf8) return false;
    text = std::move(*utf8);
  } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    text.erase(0, 3);
  }
  return true;
}

// The classic strings format: a sequence of  key = value;  or  key;  with
// quoted or bare words, C comments between them.
class StringsParser {
 public:
  explicit StringsParser(std::string text) : s_(std::move(text)) {}

  std::optional<std::vector<std::pair<std::string, std::string>>> parse() {
    std::vector<std::pair<std::string, std::string>> out;
    while (skip()) {
      auto key = word();
      if (!key || !skip()) return std::nullopt;
      if (s_[i_] == ';') {
        ++i_;
        out.emplace_back(*key, *key);
        continue;
      }
      if (s_[i_] != '=') return std::nullopt;
      ++i_;
      if (!skip()) return std::nullopt;
      auto value = word();
      if (!value || !skip() || s_[i_] != ';') return std::nullopt;
      ++i_;
      out.emplace_back(*key, *value);
    }
    if (broken_) return std::nullopt;
    return out;
  }

 private:
  // Skips white space and comments; false at the end (or in an unclosed
  // comment, which also marks the text broken).
  bool skip() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        auto end = s_.find("*/", i_ + 2);
        if (end == std::string::npos) {
          broken_ = true;
          return false;
        }
        i_ = end + 2;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        auto end = s_.find('\n', i_);
        i_ = end == std::string::npos ? s_.size() : end + 1;
      } else {
        return true;
      }
    }
    return false;
  }

  static bool bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  std::optional<std::string> word() {
    if (s_[i_] != '"') {
      size_t start = i_;
      while (i_ < s_.size() && bare(s_[i_])) ++i_;
      if (i_ == start) return std::nullopt;
      return s_.substr(start, i_ - start);
    }
    ++i_;
    std::string out;
    std::vector<unsigned> pending;  // \U escapes, joined so pairs decode
    auto flush = [&]() {
      if (pending.empty()) return true;
      auto text = utf16ToUtf8(pending);
      pending.clear();
      if (!text) return false;
      out += *text;
      return true;
    };
    while (i_ < s_.size()) {
      // Plain characters up to the next quote or escape, all at once.
      size_t stop = i_;
      while (stop < s_.size() && s_[stop] != '"' && s_[stop] != '\\') ++stop;
      if (stop == s_.size()) return std::nullopt;
      if (stop > i_) {
        if (!flush()) return std::nullopt;
        out.append(s_, i_, stop - i_);
        i_ = stop;
      }
      if (s_[i_++] == '"') return flush() ? std::optional<std::string>(std::move(out)) : std::nullopt;
      if (i_ >= s_.size()) return std::nullopt;
      char e = s_[i_++];
      if (e == 'U' || e == 'u') {
        if (i_ + 4 > s_.size()) return std::nullopt;
        std::string hex = s_.substr(i_, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
        pending.push_back(static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16)));
        i_ += 4;
        continue;
      }
      if (!flush()) return std::nullopt;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        default:
          out += e;  // \" \\ \' and any other character stand for themselves
      }
    }
    return std::nullopt;
  }

  std::string s_;
  size_t i_ = 0;
  bool broken_ = false;
};

std::optional<StringsEntries> fromPropertyList(const std::string& bytes) {
  auto plist = propertyListWithData(bytes);
  auto* dict = as<Dictionary>(plist.get());
  if (!dict) return std::nullopt;
  StringsEntries out;
  for (auto& [k, v] : dict->entries()) {
    auto key = stringValue(k);
    auto value = stringValue(v);
    if (key && value) out.emplace_back(*key, *value);
  }
  return out;
}

// The form is told by what the file is, never by a word inside it: the
// binary property list by its magic number; otherwise the text's first
// character, which is '<' only for XML (the classic form starts with a
// quote, a bare word or a comment, and may mention <plist> in one).
std::optional<StringsEntries> parseTable(std::string bytes) {
  if (bytes.compare(0, 8, "bplist00") == 0) return fromPropertyList(bytes);
  if (!decodeText(bytes)) return std::nullopt;
  size_t first = bytes.find_first_not_of(" \t\n\r");
  if (first != std::string::npos && bytes[first] == '<') return fromPropertyList(bytes);
  return StringsParser(std::move(bytes)).parse();
}

struct Tables {
  standin::ForkSafeMutex mutex;
  std::map<std::string, std::unique_ptr<const StringsTable>> byPath;
};

// Never destroyed, as the platform keeps a bundle's tables for the life of
// the process; exit() may come while another thread looks a text up.
Tables& tables() {
  static Tables& t = *new Tables();
  return t;
}

}  // namespace

std::optional<StringsEntries> parseStringsTable(const std::string& bytes) {
  return parseTable(bytes);
}

const std::string* StringsTable::find(const std::string& key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  return it != entries.end() && it->first == key ? &it->second : nullptr;
}

const StringsTable* stringsTableAtPath(const std::string& path) {
  auto& t = tables();
  {
    std::lock_guard lock(t.mutex);
    if (auto it = t.byPath.find(path); it != t.byPath.end()) return it->second.get();
  }
  auto bytes = standin::readFile(path);
  if (!bytes) return nullptr;  // absent: looked for again next time
  auto table = std::make_unique<StringsTable>();
  if (auto entries = parseTable(std::move(*bytes))) {
    table->parsed = true;
    table->entries = std::move(*entries);
    // Sorted by key; as in a dictionary made from the table, a later entry
    // for a key wins.
    auto& e = table->entries;
    std::stable_sort(e.begin(), e.end(), [](auto& a, auto& b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 0; i < e.size(); ++i) {
      if (kept && e[kept - 1].first == e[i].first) --kept;
      if (kept != i) e[kept] = std::move(e[i]);
      ++kept;
    }
    e.resize(kept);
  }
  std::lock_guard lock(t.mutex);
  // A thread that parsed the same file meanwhile keeps its table.
  auto& slot = t.byPath[path];
  if (!slot) slot = std::move(table);
  return slot.get();
}

}  // namespace pf::bundle
