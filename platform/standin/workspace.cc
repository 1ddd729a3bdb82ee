#include "platform/standin/workspace.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/standin/bundle.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripting.h"

namespace standin {
namespace {
std::mutex gMutex;
bool gFrontmostSet = false;
std::optional<std::string> gFrontmost;
}  // namespace

void setFrontmostApplication(std::optional<std::string> id) {
  std::lock_guard lock(gMutex);
  gFrontmostSet = true;
  gFrontmost = std::move(id);
}

std::optional<std::string> frontmostApplication() {
  {
    std::lock_guard lock(gMutex);
    if (gFrontmostSet) return gFrontmost;
  }
  if (const char* env = std::getenv("ORVANE_FRONTMOST")) return std::string(env);
  return std::nullopt;
}

}  // namespace standin

namespace pf {

Ref<RunningApplication> RunningApplication::make(int pid, std::optional<std::string> id, Ref<URL> url) {
  return Ref<RunningApplication>::adopt(new RunningApplication(pid, std::move(id), std::move(url)));
}

namespace runningApplication {
Object* bundleIdentifier(const Object* application) {
  auto* a = as<RunningApplication>(application);
  return a ? a->bundleIdentifierObject() : nullptr;
}
Object* bundleURL(const Object* application) {
  auto* a = as<RunningApplication>(application);
  return a ? a->bundleURL() : nullptr;
}
}  // namespace runningApplication

namespace workspace {

Ref<Object> frontmostApplication() {
  auto id = standin::frontmostApplication();
  standin::record("NSWorkspace frontmostApplication", {id ? *id : "(nil)"});
  if (!id) return nullptr;
  return RunningApplication::make(0, id->empty() ? std::nullopt : id, nullptr);
}

namespace {
// The innermost folder ending in ".app" that holds the executable.
std::optional<std::string> bundleAround(const std::string& exe) {
  auto end = exe.rfind('/');
  while (end != std::string::npos && end > 0) {
    auto start = exe.rfind('/', end - 1);
    std::string component = exe.substr(start + 1, end - start - 1);
    if (component.size() > 4 && component.compare(component.size() - 4, 4, ".app") == 0) return exe.substr(0, end);
    if (start == std::string::npos) break;
    end = start;
  }
  return std::nullopt;
}
}  // namespace

std::vector<Ref<Object>> runningApplications() {
  standin::record("NSWorkspace runningApplications");
  std::vector<Ref<Object>> apps;
  DIR* proc = opendir("/proc");
  if (!proc) return apps;
  while (dirent* e = readdir(proc)) {
    char* endp = nullptr;
    long pid = std::strtol(e->d_name, &endp, 10);
    if (*endp || pid <= 0) continue;
    char exe[PATH_MAX];
    std::string link = std::string("/proc/") + e->d_name + "/exe";
    ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = 0;
    auto bundle = bundleAround(exe);
    if (!bundle) continue;
    std::optional<std::string> id = stringValue(bundle::infoValue(*bundle, "CFBundleIdentifier").get());
    apps.push_back(RunningApplication::make(static_cast<int>(pid), id, URL::fileURLWithPath(*bundle)));
  }
  closedir(proc);
  return apps;
}

bool openURL(Object* urlObject) {
  auto* url = as<URL>(urlObject);
  standin::record("NSWorkspace openURL", {url ? url->absoluteString() : "(nil)"});
  return url != nullptr;
}

}  // namespace workspace
}  // namespace pf
