#include "relocation/relaunch.h"

#include <cmath>

#include "orvane/text.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "relocation/shell_quoting.h"

namespace ov {
namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kWatcherFormat =
    "(while /bin/kill -0 %d >&/dev/null; do /bin/sleep 0.1; done; %@; /usr/bin/open %@) &";
constexpr const char* kClearQuarantineRecursively = "/usr/bin/xattr -d -r com.apple.quarantine %@";
constexpr const char* kClearQuarantineOnFolder = "/usr/bin/xattr -d com.apple.quarantine %@";

// xattr learnt -r after the AppKit of macOS 10.5.
constexpr double kRecursiveXattrAfterAppKit = 949;

}  // namespace

std::string RelaunchWatcherCommand(int pid, double appKitVersion, const std::string& destination) {
  std::string quoted = ShellQuotedString(destination);
  std::string clear = format(
      std::floor(appKitVersion) > kRecursiveXattrAfterAppKit ? kClearQuarantineRecursively : kClearQuarantineOnFolder,
      {quoted});
  std::string watcher = kWatcherFormat;
  watcher.replace(watcher.find("%d"), 2, std::to_string(pid));
  return format(watcher, {clear, quoted});
}

void Relaunch(const std::string& destination) {
  std::string command = RelaunchWatcherCommand(pf::processIdentifier(), pf::appKitVersionNumber(), destination);
  // Neither waited for nor kept: the shell backgrounds the watcher and ends.
  pf::Task::launch(kShell, {"-c", command});
}

}  // namespace ov
