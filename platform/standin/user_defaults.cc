// NSUserDefaults on a property list per application: the main bundle's
// identifier names the file, as the platform's defaults domains are named.
#include "platform/user_defaults.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bundle.h"
#include "platform/property_list.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripting.h"

namespace pf::userDefaults {
namespace {

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// The defaults domain: the bundle identifier, or for a process outside any
// bundle its executable's name, as the platform does for plain tools.
std::string domainName() {
  if (auto bundle = bundle::mainBundlePath()) {
    auto id = stringValue(bundle::infoValue(*bundle, "CFBundleIdentifier").get());
    if (id && !id->empty() && id->find('/') == std::string::npos && *id != "." && *id != "..") return *id;
  }
  return program_invocation_short_name;
}

Ref<Dictionary> readDomain(const std::string& path) {
  auto bytes = standin::readFile(path);
  if (!bytes) return nullptr;
  auto plist = propertyListWithData(*bytes);
  if (!as<Dictionary>(plist.get())) return nullptr;
  return Ref<Dictionary>::retain(as<Dictionary>(plist.get()));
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

bool makeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Write beside, flush, then rename over: readers see the old file or the
// new one, never a part of either.
bool replaceFileAtomically(const std::string& path, const std::string& bytes) {
  std::string folder = path.substr(0, path.rfind('/'));
  if (!makeFolders(folder)) return false;
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

std::string standardDefaultsPath() {
  return homeFolder() + "/Library/Preferences/" + domainName() + ".plist";
}

bool boolForKey(const std::string& key) {
  auto domain = readDomain(standardDefaultsPath());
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
  auto domain = readDomain(path);
  std::vector<std::pair<Object*, Object*>> entries;
  auto keyObject = makeString(key);
  auto valueObject = Number::makeBool(value);
  if (domain)
    for (auto& [k, v] : domain->entries())
      if (!keyObject->isEqual(k)) entries.emplace_back(k, v);
  entries.emplace_back(keyObject.get(), valueObject.get());
  auto updated = Dictionary::make(entries);
  std::string bytes = xmlPropertyListData(updated.get());
  return !bytes.empty() && replaceFileAtomically(path, bytes);
}

}  // namespace pf::userDefaults
