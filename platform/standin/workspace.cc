#include "platform/standin/workspace.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/standin/bundle.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripted_value.h"
#include "platform/standin/scripting.h"

namespace standin {
namespace {
// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
// Once set in this process, even to none, the environment is not read.
ScriptedValue<std::optional<std::string>>& frontmost() {
  static auto& value = *new ScriptedValue<std::optional<std::string>>("ORVANE_FRONTMOST");
  return value;
}
}  // namespace

void setFrontmostApplication(std::optional<std::string> id) {
  frontmost().set(std::optional<std::optional<std::string>>(std::in_place, std::move(id)));
}

std::optional<std::string> frontmostApplication() {
  auto answer =
      frontmost().get([](const std::string& text) { return std::optional<std::optional<std::string>>(text); });
  return answer ? *answer : std::nullopt;
}

}  // namespace standin

namespace pf {

Ref<RunningApplication> RunningApplication::make(int pid, std::optional<std::string> id, Ref<URL> url) {
  return Ref<RunningApplication>::adopt(new RunningApplication(pid, std::move(id), std::move(url), true));
}

Ref<RunningApplication> RunningApplication::inBundle(int pid, const std::string& bundlePath) {
  return Ref<RunningApplication>::adopt(
      new RunningApplication(pid, std::nullopt, URL::fileURLWithPath(bundlePath), false));
}

void RunningApplication::setIdentifier(std::optional<std::string> id) const {
  id_ = std::move(id);
  idObject_ = makeStringOrNil(id_);
}

void RunningApplication::readIdentifier() const {
  std::call_once(identifierRead_, [this] {
    setIdentifier(url_ ? stringValue(bundle::infoValue(url_->path(), "CFBundleIdentifier").get()) : std::nullopt);
  });
}

const std::optional<std::string>& RunningApplication::bundleIdentifier() const {
  readIdentifier();
  return id_;
}

Object* RunningApplication::bundleIdentifierObject() const {
  readIdentifier();
  return idObject_.get();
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

// Every process whose executable lies in a bundle. Only the executable's
// path is read here; what else an application answers is read when asked.
std::vector<Ref<Object>> runningApplications() {
  standin::record("NSWorkspace runningApplications");
  std::vector<Ref<Object>> apps;
  DIR* proc = opendir("/proc");
  if (!proc) return apps;
  char link[NAME_MAX + 8];
  char exe[PATH_MAX];
  while (dirent* e = readdir(proc)) {
    char* endp = nullptr;
    long pid = std::strtol(e->d_name, &endp, 10);
    if (*endp || pid <= 0) continue;
    std::snprintf(link, sizeof link, "%s/exe", e->d_name);
    ssize_t n = readlinkat(dirfd(proc), link, exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = 0;
    if (!std::strstr(exe, ".app/")) continue;
    auto bundle = bundleAround(exe);
    if (!bundle) continue;
    apps.push_back(RunningApplication::inBundle(static_cast<int>(pid), *bundle));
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
