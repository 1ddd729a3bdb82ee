#include "platform/standin/bundle.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/property_list.h"
#include "platform/standin/files.h"
#include "platform/standin/fork_safety.h"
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

std::optional<std::string> executableInBundle(const std::string& bundlePath) {
  const std::string folder = bundlePath + "/Contents/MacOS/";
  if (auto name = stringValue(infoValue(bundlePath, "CFBundleExecutable").get())) {
    if (name->empty() || *name == "." || *name == ".." ||
        name->find_first_of(std::string("/\0", 2)) != std::string::npos)
      return std::nullopt;
    return folder + *name;
  }
  std::string base = bundlePath.substr(bundlePath.find_last_of('/') + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".app") == 0) base.resize(base.size() - 4);
  return folder + base;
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
    if (auto sep = locale.find_first_of("_-"); sep != std::string::npos) {
      // A region's folder is named "pt_BR.lproj" or "pt-BR.lproj"; the
      // platform takes either.
      std::string other = locale;
      other[sep] = locale[sep] == '_' ? '-' : '_';
      add(other);
      add(locale.substr(0, sep));
    }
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

}  // namespace pf::bundle

namespace pf {

Bundle* bundleAtPath(const std::string& path) {
  static auto& mutex = *new standin::ForkSafeMutex();           // never destroyed, as the bundles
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
    auto* strings = bundle::stringsTableAtPath(path_ + "/Contents/Resources/" + lang + ".lproj/" + name + ".strings");
    if (!strings || !strings->parsed) continue;  // a broken table counts as none
    if (auto* text = strings->find(key)) answer = *text;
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
