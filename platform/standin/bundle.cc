#include "platform/bundle.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/property_list.h"
#include "platform/standin/scripting.h"

namespace pf::bundle {

std::optional<std::string> mainBundlePath() {
  if (const char* env = std::getenv("ORVANE_MAIN_BUNDLE"); env && *env) return std::string(env);
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::nullopt;
  std::string path(exe, static_cast<size_t>(n));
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

}  // namespace pf::bundle
