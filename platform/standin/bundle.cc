#include "platform/standin/bundle.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/property_list.h"
#include "platform/standin/files.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "platform/standin/scripting.h"

namespace pf::bundle {
namespace {

std::string executablePath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

// The innermost folder ending in ".app" among the folders that hold path.
std::optional<std::string> bundleAround(const std::string& path) {
  auto end = path.rfind('/');
  while (end != std::string::npos && end > 0) {
    auto start = path.rfind('/', end - 1);
    if (start == std::string::npos) break;
    std::string component = path.substr(start + 1, end - start - 1);
    if (component.size() > 4 && component.compare(component.size() - 4, 4, ".app") == 0) return path.substr(0, end);
    end = start;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> mainBundlePath() {
  if (const char* env = std::getenv("ORVANE_MAIN_BUNDLE"); env && *env) return std::string(env);
  std::string path = executablePath();
  if (path.empty()) return std::nullopt;
  // <bundle>.app/Contents/MacOS/<executable>
  const std::string tail = "/Contents/MacOS/";
  auto at = path.rfind(tail);
  if (at == std::string::npos || path.find('/', at + tail.size()) != std::string::npos) return std::nullopt;
  return path.substr(0, at);
}

Ref<Object> infoValue(const std::string& bundlePath, const std::string& key) {
  auto bytes = standin::readFile(bundlePath + "/Contents/Info.plist");
  if (!bytes) return nullptr;
  auto plist = propertyListWithData(*bytes);
  auto* dict = as<Dictionary>(plist.get());
  return dict ? Ref<Object>::retain(dict->objectForKey(key)) : nullptr;
}

Bundle* mainBundle() {
  if (auto path = mainBundlePath()) return bundleAtPath(*path);
  std::string exe = executablePath();
  auto slash = exe.rfind('/');
  return bundleAtPath(slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash));
}

Object* bundleForClass(Class cls) {
  Dl_info info{};
  // The class record lies in the image that defines the class.
  if (cls && dladdr(cls, &info) && info.dli_fname && *info.dli_fname) {
    std::string image = info.dli_fname;
    // The main executable may be named by its command line here.
    if (image.find('/') == std::string::npos) image = executablePath();
    if (auto around = bundleAround(image)) return bundleAtPath(*around);
  }
  return mainBundle();
}

std::vector<std::string> preferredLocalizations() {
  std::vector<std::string> out;
  auto add = [&](const std::string& lang) {
    if (lang.empty()) return;
    for (auto& l : out)
      if (l == lang) return;
    out.push_back(lang);
  };
  auto addLocale = [&](std::string locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return;
    add(locale);
    if (auto sep = locale.find_first_of("_-"); sep != std::string::npos) add(locale.substr(0, sep));
  };
  if (const char* env = std::getenv("ORVANE_LANGUAGE"); env && *env) {
    std::string list = env;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      addLocale(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
      start = end == std::string::npos ? list.size() + 1 : end + 1;
    }
  } else if (const char* lang = std::getenv("LANG"); lang && *lang) {
    addLocale(lang);
  }
  add("en");
  add("English");
  add("Base");
  return out;
}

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

std::optional<std::string> decodeText(const std::string& bytes) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    bool little = b(0) == 0xFF;
    if (bytes.size() % 2) return std::nullopt;
    std::vector<unsigned> units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(little ? b(i) | (b(i + 1) << 8) : (b(i) << 8) | b(i + 1));
    return utf16ToUtf8(units);
  }
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return bytes.substr(3);
  return bytes;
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
      } else if (s_.compare(i_, 2, "/*") == 0) {
        auto end = s_.find("*/", i_ + 2);
        if (end == std::string::npos) {
          broken_ = true;
          return false;
        }
        i_ = end + 2;
      } else if (s_.compare(i_, 2, "//") == 0) {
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
      char c = s_[i_++];
      if (c == '"') return flush() ? std::optional<std::string>(out) : std::nullopt;
      if (c != '\\') {
        if (!flush()) return std::nullopt;
        out += c;
        continue;
      }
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

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> parseStringsTable(const std::string& bytes) {
  std::string head = bytes.substr(0, 64);
  if (head.rfind("bplist", 0) == 0 || head.find("<?xml") != std::string::npos ||
      head.find("<plist") != std::string::npos) {
    auto plist = propertyListWithData(bytes);
    auto* dict = as<Dictionary>(plist.get());
    if (!dict) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [k, v] : dict->entries()) {
      auto key = stringValue(k);
      auto value = stringValue(v);
      if (key && value) out.emplace_back(*key, *value);
    }
    return out;
  }
  auto text = decodeText(bytes);
  if (!text) return std::nullopt;
  return StringsParser(*text).parse();
}

}  // namespace pf::bundle

namespace pf {

Bundle* bundleAtPath(const std::string& path) {
  static std::mutex mutex;
  static auto* bundles = new std::map<std::string, Bundle*>();  // never freed, as on the platform
  std::lock_guard lock(mutex);
  auto& slot = (*bundles)[path];
  if (!slot) slot = new Bundle(path);
  return slot;
}

std::string Bundle::description() const {
  return "NSBundle <" + path_ + ">";
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value,
                                          const std::string& table) const {
  std::string name = table.empty() ? "Localizable" : table;
  std::string answer = value.empty() ? key : value;
  for (auto& lang : bundle::preferredLocalizations()) {
    auto bytes = standin::readFile(path_ + "/Contents/Resources/" + lang + ".lproj/" + name + ".strings");
    if (!bytes) continue;
    auto entries = bundle::parseStringsTable(*bytes);
    if (!entries) continue;
    // As in a dictionary made from the table, a later entry for a key wins.
    for (auto& [k, v] : *entries)
      if (k == key) answer = v;
    break;
  }
  standin::record("NSBundle localizedStringForKey:value:table:", {path_, key, value, table, answer});
  return answer;
}

}  // namespace pf

namespace pf::bundle {
std::string localizedStringForKey(const Object* bundle, const std::string& key, const std::string& value,
                                  const std::string& table) {
  auto* b = as<Bundle>(bundle);
  return b ? b->localizedStringForKey(key, value, table) : std::string();
}
}  // namespace pf::bundle
