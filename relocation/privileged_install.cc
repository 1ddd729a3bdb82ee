#include "relocation/privileged_install.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/authorization.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "relocation/file_operations.h"

namespace ov {
namespace {

constexpr const char* kAdminRight = "system.privilege.admin";
constexpr pf::AuthorizationFlags kRightsFlags =
    pf::kAuthorizationFlagInteractionAllowed | pf::kAuthorizationFlagExtendRights | pf::kAuthorizationFlagPreAuthorize;
static_assert(kRightsFlags == 19);
constexpr const char* kExecuteWithPrivileges = "AuthorizationExecuteWithPrivileges";
constexpr const char* kBundleExtension = "app";
constexpr const char* kRemoveTool = "/bin/rm";
constexpr const char* kRemoveOptions = "-rf";
constexpr const char* kCopyTool = "/bin/cp";
constexpr const char* kCopyOptions = "-pR";
constexpr const char* kMoveTool = "/bin/mv";
constexpr const char* kShell = "/bin/sh";
constexpr const char* kReportingScript = "echo $$; \"$@\" </dev/null >/dev/null; echo $?";
constexpr const char* kReportingScriptName = "sh";
constexpr const char* kStagingNew = "new";
constexpr const char* kStagingOld = "old";

// Found at run time: the function is deprecated and may one day be gone. A
// failed lookup is not remembered, so the next call tries again.
pf::AuthorizationExecuteWithPrivilegesFunction security_AuthorizationExecuteWithPrivileges = nullptr;

// The length of a white-space character (tab or a Unicode space separator,
// in UTF-8) at `at`, 0 when there is none. Line breaks are not white space
// here.
size_t WhitespaceAt(std::string_view s, size_t at) {
  static constexpr std::string_view kSpaces[] = {
      "\t",           " ",
      "\xC2\xA0",     "\xE1\x9A\x80",
      "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80",
  };
  for (auto sp : kSpaces)
    if (s.substr(at, sp.size()) == sp) return sp.size();
  return 0;
}

bool IsBlank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = WhitespaceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A line that is a decimal number, as the shell's echo writes one.
std::optional<int> DecimalLine(const std::string& line) {
  if (line.empty() || line.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Frees the reference exactly once, whichever way the install ends.
class AuthorizationHolder {
 public:
  explicit AuthorizationHolder(pf::AuthorizationRef ref) : ref_(ref) {}
  ~AuthorizationHolder() { pf::AuthorizationFree(ref_, pf::kAuthorizationFlagDefaults); }
  AuthorizationHolder(const AuthorizationHolder&) = delete;
  AuthorizationHolder& operator=(const AuthorizationHolder&) = delete;

 private:
  pf::AuthorizationRef ref_;
};

// How one privileged tool went.
struct ToolRun {
  bool started = false;
  bool exited = false;  // its exit code is known
  int code = -1;
  bool succeeded() const { return exited && code == 0; }
};

// Starts the tool with administrator rights under a shell that says its own
// process id and, once the tool has ended, the tool's exit code. The id lets
// this very child be reaped: waiting for whichever child ends next could take
// one of the host's own children for the tool and go on while the tool still
// runs. The tool's own input and output are kept off the pipe.
ToolRun RunPrivileged(pf::AuthorizationRef ref, const char* tool, std::vector<std::string> args) {
  // -p: should the service give the tool root only as its effective user,
  // the shell keeps it rather than dropping to the real user, and takes no
  // functions or start-up file from the environment.
  std::vector<std::string> command{"-p", "-c", kReportingScript, kReportingScriptName, tool};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  std::FILE* pipe = nullptr;
  if (security_AuthorizationExecuteWithPrivileges(ref, kShell, pf::kAuthorizationFlagDefaults, argv.data(), &pipe) !=
      pf::errAuthorizationSuccess)
    return run;
  run.started = true;
  std::string pidLine, codeLine;
  bool saidCode = pf::readLine(pipe, &pidLine) && pf::readLine(pipe, &codeLine);
  pf::closePipe(pipe);
  auto pid = DecimalLine(pidLine);
  int status = 0;
  if (pid && *pid > 0) pf::waitpid(*pid, &status);
  auto code = DecimalLine(codeLine);
  if (!saidCode || !code) return run;
  run.exited = true;
  run.code = *code;
  return run;
}

bool ItemAt(const std::string& path) {
  return pf::fileManager::attributesOfItemAtPath(path, nullptr).has_value();
}

// The copy goes to a staging name beside the destination and takes the
// destination's name by a rename; an old copy goes aside first and is
// removed only once the new one stands. A failure leaves the old copy in
// its place and removes only what the copy made.
bool ReplacePrivileged(pf::AuthorizationRef ref, const std::string& source, const std::string& destination) {
  int pid = pf::processIdentifier();
  auto staged = StagingPathBeside(destination, kStagingNew, pid, ItemAt);
  auto aside = StagingPathBeside(destination, kStagingOld, pid, ItemAt);
  if (!staged || !aside) return false;
  auto discardCopy = [&] { RunPrivileged(ref, kRemoveTool, {kRemoveOptions, *staged}); };

  ToolRun copy = RunPrivileged(ref, kCopyTool, {kCopyOptions, source, *staged});
  if (!copy.succeeded()) {
    if (copy.started) discardCopy();
    return false;
  }
  bool oldCopy = ItemAt(destination);
  // Whatever a failed or killed move did, the old copy ends in its place.
  auto restoreOldCopy = [&] {
    if (oldCopy && !ItemAt(destination) && ItemAt(*aside)) RunPrivileged(ref, kMoveTool, {*aside, destination});
  };
  if (oldCopy && !RunPrivileged(ref, kMoveTool, {destination, *aside}).succeeded()) {
    restoreOldCopy();
    discardCopy();
    return false;
  }
  if (!RunPrivileged(ref, kMoveTool, {*staged, destination}).succeeded()) {
    restoreOldCopy();
    discardCopy();
    return false;
  }
  // The new copy stands, whatever the removal of the old one answers.
  if (oldCopy) RunPrivileged(ref, kRemoveTool, {kRemoveOptions, *aside});
  return true;
}

}  // namespace

void ForgetPrivilegedExecutionLookup() {
  security_AuthorizationExecuteWithPrivileges = nullptr;
}

bool AuthorizedInstall(const std::string& source, const std::string& destination, bool* canceled) {
  if (canceled) *canceled = false;
  if (pf::path::pathExtension(destination) != kBundleExtension) return false;
  if (IsBlank(source)) return false;

  pf::AuthorizationRef ref = nullptr;
  if (pf::AuthorizationCreate(nullptr, nullptr, pf::kAuthorizationFlagDefaults, &ref) != pf::errAuthorizationSuccess)
    return false;
  AuthorizationHolder holder(ref);

  pf::AuthorizationItem admin = {kAdminRight, 0, nullptr, 0};
  pf::AuthorizationRights rights = {1, &admin};
  pf::OSStatus status = pf::AuthorizationCopyRights(ref, &rights, nullptr, kRightsFlags, nullptr);
  if (status != pf::errAuthorizationSuccess) {
    if (status == pf::errAuthorizationCanceled && canceled) *canceled = true;
    return false;
  }

  if (!security_AuthorizationExecuteWithPrivileges)
    security_AuthorizationExecuteWithPrivileges = reinterpret_cast<pf::AuthorizationExecuteWithPrivilegesFunction>(
        pf::dlsym(pf::kRTLDDefault, kExecuteWithPrivileges));
  if (!security_AuthorizationExecuteWithPrivileges) return false;

  return ReplacePrivileged(ref, source, destination);
}

}  // namespace ov
