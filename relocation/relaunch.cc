#include "relocation/relaunch.h"

#include "orvane/system.h"
#include "orvane/text.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "relocation/shell_quoting.h"

namespace ov {
namespace {

constexpr const char* kWatcherFormat =
    "(while /bin/kill -0 %d >&/dev/null; do /bin/sleep 0.1; done; %@; /usr/bin/open %@) &";
constexpr const char* kClearQuarantineRecursively = "/usr/bin/xattr -d -r com.apple.quarantine %@";
constexpr const char* kClearQuarantineOnFolder = "/usr/bin/xattr -d com.apple.quarantine %@";

}  // namespace

std::string RelaunchWatcherCommand(int pid, double appKitVersion, const std::string& destination) {
  std::string quoted = ShellQuotedString(destination);
  // xattr learnt -r after the AppKit of macOS 10.5.
  std::string clear =
      format(IsAppKitLaterThan10_5(appKitVersion) ? kClearQuarantineRecursively : kClearQuarantineOnFolder, {quoted});
  std::string watcher = kWatcherFormat;
  watcher.replace(watcher.find("%d"), 2, std::to_string(pid));
  return format(watcher, {clear, quoted});
}

void Relaunch(const std::string& destination) {
  std::string command = RelaunchWatcherCommand(pf::processIdentifier(), pf::appKitVersionNumber(), destination);
  // Neither waited for nor kept: the shell backgrounds the watcher and ends.
  pf::Task::launch(kShellProgram, {"-c", command});
}

}  // namespace ov
