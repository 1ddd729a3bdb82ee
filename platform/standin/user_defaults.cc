// NSUserDefaults on a property list per application: the main bundle's
// identifier names the file, as the platform's defaults domains are named.
//
// A write edits the file's own tree in place through libplist and writes it
// back in the file's own form, so every other value keeps its kind (dates,
// UIDs, unsigned integers) and the host's own tools still read it. A file
// that is not a dictionary of defaults is never replaced by one holding only
// our key.
#include "platform/standin/user_defaults.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime.h"
#include "platform/standin/bundle.h"
#include "platform/standin/files.h"
#include "platform/standin/journal.h"
#include "platform/standin/property_list.h"
#include "platform/standin/scripting.h"

namespace pf::userDefaults {
namespace {

constexpr const char* kUnusableLine = "NSUserDefaults: not writing %s to %s: %s";
constexpr mode_t kNewFileMode = 0600;

// The defaults domain: the bundle identifier, or for a process outside any
// bundle its executable's name, as the platform does for plain tools.
std::string domainName() {
  if (auto bundle = bundle::mainBundlePath()) {
    auto id = stringValue(bundle::infoValue(*bundle, "CFBundleIdentifier").get());
    if (id && !id->empty() && id->find_first_of(std::string("/\0", 2)) == std::string::npos && *id != "." &&
        *id != "..")
      return *id;
  }
  return program_invocation_short_name;
}

// The domain's file as it stands. `file` is where it lives and where a write
// goes: the path itself, or the target of a link at the path. A link to
// nothing holds nothing and is itself replaced. `problem` says why the file
// must be left alone; the answer to every read is then NO.
struct DomainFile {
  std::string file;
  std::string bytes;  // empty: no defaults yet
  mode_t mode = kNewFileMode;
  std::string problem;
};

std::optional<std::string> readAll(int fd) {
  std::string out;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

DomainFile openDomain(const std::string& path) {
  DomainFile d;
  d.file = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) d.problem = std::strerror(errno);
    return d;
  }
  if (S_ISLNK(st.st_mode)) {
    char* target = ::realpath(path.c_str(), nullptr);
    if (!target) {
      if (errno != ENOENT) d.problem = std::strerror(errno);
      return d;
    }
    d.file = target;
    std::free(target);
  }
  int fd = ::open(d.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) d.problem = std::strerror(errno);
    return d;
  }
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) != 0) {
    d.problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    d.problem = "not a regular file";
  } else if (!(bytes = readAll(fd))) {
    d.problem = std::strerror(errno);
  } else {
    d.bytes = std::move(*bytes);
    d.mode = st.st_mode & 07777;
  }
  ::close(fd);
  return d;
}

// A string that holds U+0000 is one libplist writes cut short; such a file is
// left as it is rather than changed behind the host's back.
bool holdsNul(const Object* o) {
  if (auto* s = as<String>(o)) return s->utf8().find('\0') != std::string::npos;
  if (auto* a = as<Array>(o)) {
    for (auto* item : a->items())
      if (holdsNul(item)) return true;
  }
  if (auto* d = as<Dictionary>(o)) {
    for (auto& [k, v] : d->entries())
      if (holdsNul(k) || holdsNul(v)) return true;
  }
  return false;
}

// The defaults as objects; nil (and `problem` set) when the file is not a
// dictionary of defaults.
Ref<Dictionary> readDomain(DomainFile& d) {
  if (!d.problem.empty()) return nullptr;
  if (d.bytes.empty()) return Dictionary::make({});
  if (d.bytes.size() > std::numeric_limits<uint32_t>::max()) {
    d.problem = "too large";
    return nullptr;
  }
  auto plist = propertyListWithData(d.bytes);
  auto* dict = as<Dictionary>(plist.get());
  if (!dict) {
    d.problem = plist ? "not a dictionary" : "not a property list";
    return nullptr;
  }
  return Ref<Dictionary>::retain(dict);
}

using PlistRef = std::unique_ptr<void, decltype(&plist_free)>;

PlistRef parsed(const std::string& bytes) {
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return PlistRef(root, plist_free);
}

// libplist writes a date's year in as few digits as it takes ("1-01-01..."
// for the platform's distant past), where the form has four: the digits are
// made up to four. Text never holds "<date>", as libplist escapes "<".
void padYears(std::string& xml) {
  constexpr std::string_view kDate = "<date>";
  for (size_t at = xml.find(kDate); at != std::string::npos; at = xml.find(kDate, at)) {
    at += kDate.size();
    size_t end = xml.find_first_not_of("0123456789", at);
    if (end != std::string::npos && xml[end] == '-' && end > at && end - at < 4) xml.insert(at, 4 - (end - at), '0');
  }
}

// The reals of the tree in the order the XML form writes them.
void collectReals(plist_t node, std::vector<double>& reals) {
  switch (plist_get_node_type(node)) {
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      reals.push_back(d);
      break;
    }
    case PLIST_ARRAY:
      for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
        collectReals(plist_array_get_item(node, i), reals);
      break;
    case PLIST_DICT: {
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!key) break;
        std::free(key);
        collectReals(value, reals);
      }
      std::free(it);
      break;
    }
    default:
      break;
  }
}

// libplist writes negative zero as "0.0", losing its sign: each real that
// is negative zero is written "-0.0" instead, the reals matched to the
// tree's in order.
void signNegativeZeros(plist_t root, std::string& xml) {
  std::vector<double> reals;
  collectReals(root, reals);
  constexpr std::string_view kReal = "<real>", kEnd = "</real>";
  std::vector<size_t> at;
  for (size_t i = xml.find(kReal); i != std::string::npos; i = xml.find(kReal, i + 1)) at.push_back(i);
  if (at.size() != reals.size()) return;
  for (size_t k = at.size(); k-- > 0;) {
    if (reals[k] != 0 || !std::signbit(reals[k])) continue;
    size_t start = at[k] + kReal.size(), end = xml.find(kEnd, start);
    if (end != std::string::npos) xml.replace(start, end - start, "-0.0");
  }
}

std::string serialized(plist_t root, bool binary) {
  char* out = nullptr;
  uint32_t length = 0;
  (binary ? plist_to_bin : plist_to_xml)(root, &out, &length);
  std::string bytes(out ? out : "", out ? length : 0);
  std::free(out);
  if (!binary) {
    padYears(bytes);
    signNegativeZeros(root, bytes);
  }
  return bytes;
}

// The file's bytes with the one key set, in the file's own form; empty when
// they cannot be made. libplist reads some files it cannot write back as
// they were (a binary ASCII string holding other bytes comes back changed),
// so the result is read again and must give exactly the tree meant; what
// libplist does not keep even in its tree is looked for in the bytes.
std::string withKeySet(const std::string& bytes, const std::string& key, bool value) {
  if (readingLosesPartOf(bytes)) return {};
  PlistRef root = bytes.empty() ? PlistRef(plist_new_dict(), plist_free) : parsed(bytes);
  bool binary = !bytes.empty() && plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};
  plist_dict_set_item(root.get(), key.c_str(), plist_new_bool(value));
  std::string written = serialized(root.get(), binary);
  PlistRef again = parsed(written);
  if (written.empty() || !again || serialized(again.get(), false) != serialized(root.get(), false)) return {};
  return written;
}

// NSString boolValue: YES for a leading Y, y, T, t or a non-zero number,
// after white space and an optional sign or zeros.
bool stringReadsAsYes(const std::string& s) {
  size_t i = s.find_first_not_of(" \t\n");
  if (i == std::string::npos) return false;
  char c = s[i];
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  if (c == '+' || c == '-') ++i;
  while (i < s.size() && s[i] == '0') ++i;
  return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

std::string formatLine(const std::string& key, const std::string& file, const std::string& problem) {
  std::string line = kUnusableLine;
  for (const std::string* part : {&key, &file, &problem}) line.replace(line.find("%s"), 2, *part);
  return line;
}

}  // namespace

std::string standardDefaultsPath() {
  return standin::homeFolder() + "/Library/Preferences/" + domainName() + ".plist";
}

bool boolForKey(const std::string& key) {
  auto file = openDomain(standardDefaultsPath());
  auto domain = readDomain(file);
  Object* value = domain ? domain->objectForKey(key) : nullptr;
  bool answer = false;
  if (auto* n = as<Number>(value)) answer = n->boolValue();
  if (auto s = stringValue(value)) answer = stringReadsAsYes(*s);
  standin::record("NSUserDefaults boolForKey:", {key, answer ? "YES" : "NO"});
  return answer;
}

bool setBoolForKey(bool value, const std::string& key) {
  std::string path = standardDefaultsPath();
  standin::record("NSUserDefaults setBool:forKey:", {value ? "YES" : "NO", key});
  auto file = openDomain(path);
  std::string bytes;
  if (auto domain = readDomain(file); domain && holdsNul(domain.get())) {
    file.problem = "holds text with U+0000";
  } else if (domain && (bytes = withKeySet(file.bytes, key, value)).empty()) {
    file.problem = "cannot be written back unchanged";
  }
  if (!file.problem.empty()) {
    NSLog(formatLine(key, file.file, file.problem));
    return false;
  }
  if (!standin::replaceFileAtomically(file.file, bytes, file.mode)) {
    NSLog(formatLine(key, file.file, std::strerror(errno)));
    return false;
  }
  return true;
}

}  // namespace pf::userDefaults
