// Scripted answers of the desktop services: automation statuses, trust and
// Finder's selection. In-process settings win over the environment.
#include "platform/standin/desktop_scripting.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/standin/desktop_state.h"
#include "platform/standin/fork_safety.h"
#include "platform/standin/scripted_value.h"

namespace standin {
namespace {

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
struct State {
  ForkSafeMutex mutex;
  std::map<std::string, std::int32_t> statuses;
  ScriptedValue<bool> trusted{"ORVANE_AX_TRUSTED"};
  ScriptedValue<std::vector<std::string>> selection{"ORVANE_FINDER_SELECTION"};
  FinderReply reply = FinderReply::Items;
};
State& state() {
  static State& s = *new State();
  return s;
}

constexpr char kAnyTarget[] = "*";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "id=status,id=status"; entries that do not read as a status are skipped.
std::map<std::string, std::int32_t> environmentStatuses() {
  std::map<std::string, std::int32_t> statuses;
  const char* env = std::getenv("ORVANE_AUTOMATION");
  if (!env) return statuses;
  for (auto& entry : split(env, ',')) {
    auto eq = entry.rfind('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string number = entry.substr(eq + 1);
    char* end = nullptr;
    errno = 0;
    long status = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end || errno || status < INT32_MIN || status > INT32_MAX) continue;
    statuses[entry.substr(0, eq)] = static_cast<std::int32_t>(status);
  }
  return statuses;
}

}  // namespace

void setAutomationStatus(const std::string& bundleIdentifier, std::int32_t status) {
  std::lock_guard lock(state().mutex);
  state().statuses[bundleIdentifier] = status;
}

std::int32_t automationStatus(const std::optional<std::string>& bundleIdentifier) {
  std::map<std::string, std::int32_t> scripted;
  {
    std::lock_guard lock(state().mutex);
    scripted = state().statuses;
  }
  auto env = environmentStatuses();
  for (const std::string& key : {bundleIdentifier.value_or(kAnyTarget), std::string(kAnyTarget)}) {
    if (auto it = scripted.find(key); it != scripted.end()) return it->second;
    if (auto it = env.find(key); it != env.end()) return it->second;
  }
  return 0;
}

void setAccessibilityTrusted(std::optional<bool> trusted) {
  state().trusted.set(trusted);
}

bool accessibilityTrusted() {
  return state().trusted.get(isWord("1")).value_or(false);
}

void setFinderSelection(std::optional<std::vector<std::string>> paths) {
  state().selection.set(std::move(paths));
}

std::vector<std::string> finderSelection() {
  auto paths = state().selection.get(
      [](const std::string& text) { return text.empty() ? std::vector<std::string>{} : split(text, ':'); });
  return paths.value_or(std::vector<std::string>{});
}

void setFinderReply(FinderReply reply) {
  std::lock_guard lock(state().mutex);
  state().reply = reply;
}

namespace detail {
FinderReply finderReply() {
  std::lock_guard lock(state().mutex);
  return state().reply;
}

void resetScripting() {
  std::lock_guard lock(state().mutex);
  state().statuses.clear();
  state().trusted.set(std::nullopt);
  state().selection.set(std::nullopt);
  state().reply = FinderReply::Items;
}
}  // namespace detail

void resetDesktopServices() {
  detail::resetScripting();
  detail::resetEventMonitors();
  detail::resetNotificationCenter();
}

}  // namespace standin
