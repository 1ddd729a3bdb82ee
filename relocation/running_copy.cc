#include "relocation/running_copy.h"

#include "orvane/system.h"
#include "orvane/text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/workspace.h"
#include "relocation/shell_quoting.h"

namespace ov {
namespace {

constexpr const char* kShellCommandFlag = "-c";
constexpr const char* kProcessListFormat = "/bin/ps ax -o comm | /usr/bin/grep %@/ | /usr/bin/grep -v grep >/dev/null";

bool runsInWorkspace(const std::string& standardized) {
  for (const auto& app : pf::workspace::runningApplications()) {
    auto path = pf::urlPath(pf::runningApplication::bundleURL(app.get()));
    if (path && pf::path::stringByStandardizingPath(*path) == standardized) return true;
  }
  return false;
}

bool runsInProcessList(const std::string& standardized) {
  auto task = pf::Task::launch(kShellProgram, {kShellCommandFlag, ProcessListCommandLine(standardized)});
  return task.waitUntilExit().succeeded();
}

}  // namespace

std::string ProcessListCommandLine(const std::string& standardizedPath) {
  return format(kProcessListFormat, {ShellQuotedString(standardizedPath)});
}

bool IsApplicationAtPathRunning(const std::string& path) {
  std::string standardized = pf::path::stringByStandardizingPath(path);
  // From the AppKit after 10.5 on, the workspace lists the running applications.
  if (IsAppKitLaterThan10_5(pf::appKitVersionNumber())) return runsInWorkspace(standardized);
  return runsInProcessList(standardized);
}

}  // namespace ov
