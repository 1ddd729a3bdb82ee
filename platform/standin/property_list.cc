// Property lists through libplist, which reads both the XML and the binary
// form the platform's tools write.
#include "platform/standin/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {
namespace {

// libplist 2.2 asserts, ending the process, when asked for a key or string
// that holds U+0000 through plist_get_key_val or plist_get_string_val (and
// plist_dict_next_item, which uses the former). Strings are read by pointer
// and length instead, so they keep their NUL; a key has no such getter, so a
// file with such a key is refused before it is parsed. A NUL can reach a key
// only from a UTF-16 string of the binary form, or from a NUL byte in the
// XML form, which is not well-formed XML anyway. An ASCII string of the
// binary form, which the platform's writer uses for any text that fits, is
// cut at its first NUL by libplist: such a string is handed over as UTF-16.
//
// libplist parses the binary form, and frees and writes every tree, by
// recursion, one call per level: a file nested deeper than
// kMaxPropertyListNesting is refused before it is parsed, found by walks
// without recursion. It also copies a binary container once for every
// reference to it, so a few hundred bytes can stand for 2^64 objects: a
// file that would make more objects than it has bytes is refused too. (A
// file without shared containers makes at most one per reference.)

uint64_t bigEndian(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

std::string bigEndianBytes(uint64_t v, size_t n) {
  std::string out(n, '\0');
  for (size_t i = n; i-- > 0; v >>= 8) out[i] = static_cast<char>(v & 0xFF);
  return out;
}

class BinaryScan {
 public:
  explicit BinaryScan(std::string_view bytes)
      : d_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  // Whether any dictionary names a key by a UTF-16 string that holds
  // U+0000. A malformed file answers false here and is left to libplist.
  bool keyHoldsNul() {
    if (!readTrailer()) return false;
    seen_.assign(count_, Unknown);
    for (uint64_t i = 0; i < count_; ++i) {
      auto off = offsetOf(i);
      if (!off || (d_[*off] >> 4) != 0xD) continue;
      auto len = lengthAt(*off);
      if (!len || len->first > (end_ - len->second) / refSize_) continue;
      for (uint64_t k = 0; k < len->first; ++k)
        if (utf16HoldsNul(bigEndian(d_ + len->second + k * refSize_, refSize_))) return true;
    }
    return false;
  }

  // The file with each ASCII string that holds U+0000 handed over as the
  // UTF-16 string it stands for: a new object at the end, named by a new
  // offset table, every reference left as it is. nullopt when there is none
  // (or the file is malformed, which is left to libplist).
  std::optional<std::string> asciiNulAsUtf16() {
    if (!readTrailer()) return std::nullopt;
    std::vector<std::pair<uint64_t, std::string>> moved;
    for (uint64_t i = 0; i < count_; ++i) {
      auto off = offsetOf(i);
      if (!off || (d_[*off] >> 4) != 0x5) continue;
      auto len = lengthAt(*off);
      if (!len || len->first > end_ - len->second) continue;
      const unsigned char* text = d_ + len->second;
      size_t n = static_cast<size_t>(len->first);
      if (!std::memchr(text, 0, n) || std::any_of(text, text + n, [](unsigned char c) { return c >= 0x80; })) continue;
      std::string object = n < 15 ? std::string(1, static_cast<char>(0x60 | n)) : "\x6F\x13" + bigEndianBytes(n, 8);
      for (size_t k = 0; k < n; ++k) object += {'\0', static_cast<char>(text[k])};
      moved.emplace_back(i, std::move(object));
    }
    if (moved.empty()) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(d_), end_);
    std::vector<uint64_t> offsets(count_);
    for (uint64_t i = 0; i < count_; ++i) offsets[i] = bigEndian(d_ + table_ + i * offsetSize_, offsetSize_);
    for (auto& [index, object] : moved) {
      offsets[index] = out.size();
      out += object;
    }
    uint64_t table = out.size();
    for (uint64_t o : offsets) out += bigEndianBytes(o, 8);
    out += std::string(6, '\0');
    out += {'\x08', static_cast<char>(refSize_)};
    out += bigEndianBytes(count_, 8) + bigEndianBytes(bigEndian(d_ + end_ + 16, 8), 8) + bigEndianBytes(table, 8);
    return out;
  }

  // Whether an object holds what libplist does not keep: see
  // readingLosesPartOf. A malformed file answers false here.
  bool holdsWhatLibplistDrops() {
    if (!readTrailer()) return false;
    for (uint64_t i = 0; i < count_; ++i) {
      auto off = offsetOf(i);
      if (off && d_[*off] == 0x14 && end_ - *off > 16 &&
          std::any_of(d_ + *off + 1, d_ + *off + 9, [](unsigned char c) { return c != 0; }))
        return true;
      if (!off || (d_[*off] >> 4) != 0x6) continue;
      auto len = lengthAt(*off);
      if (!len || len->first > (end_ - len->second) / 2) continue;
      const unsigned char* units = d_ + len->second;
      for (uint64_t u = 0; u < len->first; ++u) {
        unsigned unit = (units[2 * u] << 8) | units[2 * u + 1];
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (low) return true;
        if (!high) continue;
        unsigned next = u + 1 < len->first ? (units[2 * u + 2] << 8) | units[2 * u + 3] : 0;
        if (next < 0xDC00 || next > 0xDFFF) return true;
        ++u;
      }
    }
    return false;
  }

  // Whether arrays, sets and dictionaries nest deeper than `limit` below
  // the top object, the top one counted, or one holds itself, or following
  // every reference from the top would make more objects than the file has
  // bytes. Each object's height and size are found once, however many
  // containers name it. A malformed file answers false here and is left to
  // libplist.
  bool nestedDeeperThan(size_t limit) {
    if (!readTrailer()) return false;
    uint64_t top = bigEndian(d_ + end_ + 16, 8);
    if (top >= count_) return false;
    known_.assign(count_, 0);
    objects_.assign(count_, 1);
    open_.assign(count_, false);
    path_.clear();
    if (!enter(top, limit)) return true;
    while (!path_.empty()) {
      Frame& f = path_.back();
      if (f.next == f.refs) {
        uint32_t height = f.tallest + 1;
        uint64_t objects = f.objects;
        open_[f.index] = false;
        known_[f.index] = height + 1;
        objects_[f.index] = objects;
        path_.pop_back();
        if (!path_.empty() && !below(path_.back(), height, objects)) return true;
        continue;
      }
      uint64_t child = bigEndian(d_ + f.at + f.next++ * refSize_, refSize_);
      if (child >= count_) continue;
      size_t depth = path_.size();
      if (!enter(child, limit)) return true;
      if (path_.size() == depth && !below(path_.back(), known_[child] - 1, objects_[child])) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kTrailer = 32;
  enum Seen : unsigned char { Unknown, Clean, HoldsNul };

  // A container on the way down from the top object, and how far its
  // references have been followed.
  struct Frame {
    uint64_t index;
    size_t at;      // its first reference
    uint64_t refs;  // how many
    uint64_t next = 0;
    uint32_t tallest = 0;  // the greatest height among the children done
    uint64_t objects = 1;  // it and what the children done make
  };

  // Counts a child done into its container; false when the container would
  // make more objects than the file has bytes.
  bool below(Frame& container, uint32_t height, uint64_t objects) {
    container.tallest = std::max(container.tallest, height);
    if (objects > size_ - container.objects) return false;
    container.objects += objects;
    return true;
  }

  bool readTrailer() {
    if (size_ < 8 + kTrailer) return false;
    end_ = size_ - kTrailer;
    const unsigned char* t = d_ + end_;
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = bigEndian(t + 8, 8);
    table_ = bigEndian(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    return table_ <= end_ && count_ <= (end_ - table_) / offsetSize_;
  }

  // Takes the object down the path when it is a container not yet walked;
  // false when that makes the path too deep or the object is on it already.
  bool enter(uint64_t index, size_t limit) {
    if (open_[index]) return false;
    if (known_[index]) return path_.size() + known_[index] - 1 <= limit;
    auto off = offsetOf(index);
    unsigned kind = off ? d_[*off] >> 4 : 0;
    auto len = kind == 0xA || kind == 0xC || kind == 0xD ? lengthAt(*off) : std::nullopt;
    uint64_t perEntry = kind == 0xD ? 2 : 1;
    if (!len || len->first > (end_ - len->second) / refSize_ / perEntry) {
      known_[index] = 1;  // no container, or a malformed one: nothing below
      return true;
    }
    if (path_.size() + 1 > limit) return false;
    open_[index] = true;
    path_.push_back({index, len->second, len->first * perEntry});
    return true;
  }

  std::optional<size_t> offsetOf(uint64_t index) const {
    if (index >= count_) return std::nullopt;
    uint64_t off = bigEndian(d_ + table_ + index * offsetSize_, offsetSize_);
    if (off >= end_) return std::nullopt;
    return static_cast<size_t>(off);
  }

  // An object's element count and where its contents start.
  std::optional<std::pair<uint64_t, size_t>> lengthAt(size_t off) const {
    unsigned low = d_[off] & 0xF;
    size_t pos = off + 1;
    if (low != 0xF) return std::make_pair(uint64_t{low}, pos);
    if (pos >= end_ || (d_[pos] >> 4) != 0x1) return std::nullopt;
    size_t n = size_t{1} << (d_[pos] & 0xF);
    ++pos;
    if (n > 8 || n > end_ - pos) return std::nullopt;
    return std::make_pair(bigEndian(d_ + pos, n), pos + n);
  }

  // Each object is looked at once, however many dictionaries name it.
  bool utf16HoldsNul(uint64_t index) {
    if (index >= count_) return false;
    if (seen_[index] != Unknown) return seen_[index] == HoldsNul;
    seen_[index] = Clean;
    auto off = offsetOf(index);
    if (!off || (d_[*off] >> 4) != 0x6) return false;
    auto len = lengthAt(*off);
    if (!len || len->first > (end_ - len->second) / 2) return false;
    for (uint64_t u = 0; u < len->first; ++u) {
      const unsigned char* unit = d_ + len->second + 2 * u;
      if (unit[0] == 0 && unit[1] == 0) {
        seen_[index] = HoldsNul;
        return true;
      }
    }
    return false;
  }

  const unsigned char* d_;
  size_t size_;
  size_t end_ = 0;
  size_t offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0;
  std::vector<Seen> seen_;
  std::vector<uint32_t> known_;    // an object's height plus one, once known
  std::vector<uint64_t> objects_;  // how many objects it makes, once known
  std::vector<bool> open_;         // on the path now
  std::vector<Frame> path_;
};

// Whether <array> and <dict> elements nest deeper than `limit`. Comments,
// CDATA sections, processing instructions and declarations are passed over;
// anything else that looks like an opening tag of either counts, so a
// malformed file errs towards too deep.
bool xmlNestedDeeperThan(std::string_view x, size_t limit) {
  constexpr auto npos = std::string_view::npos;
  size_t depth = 0;
  size_t i = x.find('<');
  while (i != npos) {
    std::string_view rest = x.substr(i);
    std::string_view skipTo;
    if (rest.starts_with("<!--"))
      skipTo = "-->";
    else if (rest.starts_with("<![CDATA["))
      skipTo = "]]>";
    else if (rest.starts_with("<?"))
      skipTo = "?>";
    else if (rest.starts_with("<!"))
      skipTo = ">";
    if (!skipTo.empty()) {
      size_t end = x.find(skipTo, i + 2);
      if (end == npos) return false;
      i = x.find('<', end + skipTo.size());
      continue;
    }
    bool closing = rest.starts_with("</");
    size_t name = i + (closing ? 2 : 1);
    size_t nameEnd = x.find_first_of(" \t\r\n/>", name);
    size_t end = x.find('>', name);
    if (nameEnd == npos || end == npos) return false;
    std::string_view tag = x.substr(name, nameEnd - name);
    if (tag == "array" || tag == "dict") {
      if (closing) {
        if (depth > 0) --depth;
      } else if (x[end - 1] != '/' && ++depth > limit) {
        return true;
      }
    }
    i = x.find('<', end + 1);
  }
  return false;
}

// Whether an <integer> of the XML form holds text libplist reads as another
// number than the form's base-10 integer: a leading zero (read as octal),
// anything but digits after an optional sign (hexadecimal after "0x" aside,
// which it reads as such), or a value beyond 64 bits (clamped). Text that
// only looks like such an element errs towards losing.
bool xmlIntegerLoses(std::string_view x) {
  constexpr std::string_view kInteger = "<integer>", kSpace = " \t\r\n";
  for (size_t at = x.find(kInteger); at != std::string_view::npos; at = x.find(kInteger, at)) {
    at += kInteger.size();
    size_t end = x.find('<', at);
    if (end == std::string_view::npos) return false;  // not well-formed: libplist refuses it
    std::string_view t = x.substr(at, end - at);
    t.remove_prefix(std::min(t.size(), t.find_first_not_of(kSpace)));
    t.remove_suffix(t.size() - std::min(t.size(), t.find_last_not_of(kSpace) + 1));
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    if (hex) t.remove_prefix(2);
    if (t.empty() || t.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string_view::npos)
      return true;
    if (!hex && t.size() > 1 && t[0] == '0') return true;
    std::string digits(t.substr(std::min(t.size() - 1, t.find_first_not_of('0'))));
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view limit = hex ? (negative ? "8000000000000000" : "ffffffffffffffff")
                                 : (negative ? "9223372036854775808" : "18446744073709551615");
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return true;
  }
  return false;
}

// What libplist is never given: a key that could hold U+0000, nesting
// deeper than it can take, containers that multiply.
bool refusedBeforeParsing(const std::string& bytes) {
  if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    BinaryScan scan(bytes);
    return scan.keyHoldsNul() || scan.nestedDeeperThan(kMaxPropertyListNesting);
  }
  return std::memchr(bytes.data(), '\0', bytes.size()) != nullptr ||
         xmlNestedDeeperThan(bytes, kMaxPropertyListNesting);
}

std::string stringOf(plist_t node) {
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// A date as the platform describes it, "2021-03-04 05:06:07 +0000". Taken
// from libplist's XML text of it, which it writes for every year, where its
// seconds getter holds only 32 bits; the year made up to four digits.
std::string dateDescription(plist_t node) {
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(node, &xml, &len);
  std::string text(xml ? xml : "", xml ? len : 0);
  plist_to_xml_free(xml);
  size_t start = text.find("<date>"), end = text.find("</date>");
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  std::string iso = text.substr(start + 6, end - start - 6);  // 2021-03-04T05:06:07Z
  size_t dash = iso.find('-'), t = iso.find('T');
  if (dash == std::string::npos || t == std::string::npos || t < dash || iso.back() != 'Z') return iso;
  if (dash > 0 && dash < 4 && iso.find_first_not_of("0123456789") == dash) iso.insert(0, 4 - dash, '0');
  t = iso.find('T');
  return iso.substr(0, t) + " " + iso.substr(t + 1, iso.size() - t - 2) + " +0000";
}

Ref<Object> fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      std::vector<Ref<Object>> keep;
      std::vector<std::pair<Object*, Object*>> entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (true) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        if (!key) break;
        auto k = makeString(std::string(key));
        std::free(key);
        auto v = fromNode(val);
        if (!v) continue;
        entries.emplace_back(k.get(), v.get());
        keep.push_back(std::move(k));
        keep.push_back(std::move(v));
      }
      std::free(it);
      return Dictionary::make(entries);
    }
    case PLIST_ARRAY: {
      std::vector<Ref<Object>> keep;
      std::vector<Object*> items;
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        auto v = fromNode(plist_array_get_item(node, i));
        if (!v) continue;
        items.push_back(v.get());
        keep.push_back(std::move(v));
      }
      return Array::make(items);
    }
    case PLIST_STRING:
      return makeString(stringOf(node));
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Number::makeBool(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Number::makeInteger(static_cast<long long>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Number::makeReal(d);
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      auto r = Data::make(std::string(d ? d : "", d ? len : 0));
      std::free(d);
      return r;
    }
    case PLIST_DATE:
      return Date::make(dateDescription(node));
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      auto r = makeString(std::string(s ? s : ""));
      std::free(s);
      return r;
    }
    default:
      return nullptr;
  }
}

plist_t toNode(const Object* o) {
  if (auto* s = as<String>(o)) return plist_new_string(s->utf8().c_str());
  if (auto* n = as<Number>(o)) {
    switch (n->kind()) {
      case Number::Kind::Bool:
        return plist_new_bool(n->boolValue());
      case Number::Kind::Integer:
        return plist_new_uint(static_cast<uint64_t>(n->longLongValue()));
      case Number::Kind::Real:
        return plist_new_real(n->doubleValue());
    }
  }
  if (auto* d = as<Data>(o)) return plist_new_data(d->bytes().data(), d->bytes().size());
  if (auto* a = as<Array>(o)) {
    plist_t arr = plist_new_array();
    for (auto* i : a->items())
      if (plist_t c = toNode(i)) plist_array_append_item(arr, c);
    return arr;
  }
  if (auto* d = as<Dictionary>(o)) {
    plist_t dict = plist_new_dict();
    for (auto& [k, v] : d->entries()) {
      auto key = stringValue(k);
      plist_t c = toNode(v);
      if (key && c) {
        plist_dict_set_item(dict, key->c_str(), c);
      } else if (c) {
        plist_free(c);
      }
    }
    return dict;
  }
  return nullptr;
}

}  // namespace

Ref<Object> propertyListWithData(const std::string& file) {
  if (file.empty() || file.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  std::optional<std::string> patched;
  if (plist_is_binary(file.data(), static_cast<uint32_t>(file.size()))) patched = BinaryScan(file).asciiNulAsUtf16();
  const std::string& bytes = patched ? *patched : file;
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  if (refusedBeforeParsing(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return nullptr;
  auto r = fromNode(root);
  plist_free(root);
  return r;
}

bool readingLosesPartOf(const std::string& bytes) {
  if (plist_is_binary(bytes.data(), static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX))))
    return BinaryScan(bytes).holdsWhatLibplistDrops();
  return xmlIntegerLoses(bytes);
}

std::string xmlPropertyListData(const Object* plist) {
  plist_t node = toNode(plist);
  if (!node) return {};
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(node, &xml, &len);
  std::string out(xml ? xml : "", xml ? len : 0);
  plist_to_xml_free(xml);
  plist_free(node);
  return out;
}

}  // namespace pf
