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
#include "platform/standin/files.h"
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
  return !bytes.empty() && standin::replaceFileAtomically(path, bytes, 0600);
}

}  // namespace pf::userDefaults
