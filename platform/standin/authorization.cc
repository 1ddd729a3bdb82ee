// The stand-in for Authorization Services. There is no dialog: the answer
// is scripted (install_scripting.h). The privileged-execution service starts
// the tool as a plain child of this process, so the caller reaps it as the
// platform's trampoline would be reaped, and connects a communications pipe
// to its standard input and output when one is asked for.
#include "platform/standin/authorization.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/standin/fork_safety.h"
#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripted_value.h"

extern char** environ;

struct pf::AuthorizationOpaqueRef {
  bool granted = false;
};

namespace standin {
namespace {

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
struct State {
  ForkSafeMutex mutex;
  ScriptedValue<std::string> answer{"ORVANE_AUTH"};
  ScriptedValue<std::string> execution{"ORVANE_AUTH_EXEC"};
  std::set<pf::AuthorizationRef> live;
  std::map<std::string, int> runs;  // privileged runs of each tool since the script was set
};
State& state() {
  static State& s = *new State();
  return s;
}

}  // namespace

void setAuthorizationAnswer(std::optional<std::string> answer) {
  state().answer.set(std::move(answer));
}

void setPrivilegedExecution(std::optional<std::string> script) {
  state().execution.set(std::move(script));
  std::lock_guard lock(state().mutex);
  state().runs.clear();
}

int liveAuthorizations() {
  std::lock_guard lock(state().mutex);
  return static_cast<int>(state().live.size());
}

}  // namespace standin

namespace pf {
namespace {

constexpr OSStatus errAuthorizationInvalidSet = -60001;
constexpr OSStatus errAuthorizationInvalidPointer = -60004;
constexpr OSStatus errAuthorizationInteractionNotAllowed = -60007;

std::string answer() {
  return standin::state().answer.get([](const std::string& text) { return text; }).value_or("");
}

std::string executionScript() {
  return standin::state().execution.get([](const std::string& text) { return text; }).value_or("");
}

// What the script says for this run of one tool: "", "fail", "signal" or
// "no-child".
std::string executionModeFor(const std::string& tool) {
  int run = 0;
  {
    std::lock_guard lock(standin::state().mutex);
    run = ++standin::state().runs[tool];
  }
  const std::string thisRun = tool + "#" + std::to_string(run);
  std::string script = executionScript();
  size_t start = 0;
  while (start <= script.size()) {
    size_t comma = script.find(',', start);
    std::string item = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto colon = item.find(':');
    if (colon != std::string::npos && (item.substr(colon + 1) == tool || item.substr(colon + 1) == thisRun))
      return item.substr(0, colon);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return "";
}

bool isLive(AuthorizationRef ref) {
  std::lock_guard lock(standin::state().mutex);
  return standin::state().live.count(ref) != 0;
}

// The child's end of a communications pipe becomes its standard input and
// output; -1 leaves them as they are.
OSStatus spawnChild(const char* tool, std::vector<char*> argv, int pipeEnd) {
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeEnd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnd, STDOUT_FILENO);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return errAuthorizationToolExecuteFailure;
  standin::record("privileged child", {std::to_string(pid)});
  return errAuthorizationSuccess;
}

// The program a run is scripted by: the tool, or, for a shell asked to run
// a command with the command's name and arguments after it ("sh [-p] -c
// script name program ..."), the program the command runs.
std::string scriptedProgram(const char* tool, char* const* arguments) {
  std::vector<std::string> args;
  for (char* const* a = arguments; a && *a; ++a) args.emplace_back(*a);
  size_t c = !args.empty() && args[0] == "-p" ? 1 : 0;
  if (std::string(tool) == "/bin/sh" && args.size() >= c + 4 && args[c] == "-c") return args[c + 3];
  return tool;
}

OSStatus executeWithPrivileges(AuthorizationRef ref, const char* tool, AuthorizationFlags options,
                               char* const* arguments, std::FILE** communicationsPipe) {
  std::vector<std::string> journal{tool ? tool : "(null)"};
  for (char* const* a = arguments; a && *a; ++a) journal.push_back(*a);
  journal.push_back("options=" + std::to_string(options));
  journal.push_back(communicationsPipe ? "pipe" : "no pipe");
  standin::record("AuthorizationExecuteWithPrivileges", journal);
  if (communicationsPipe) *communicationsPipe = nullptr;
  if (!tool) return errAuthorizationInvalidPointer;
  if (!isLive(ref)) return errAuthorizationInvalidRef;
  if (!ref->granted) return errAuthorizationDenied;

  std::string mode = executionModeFor(scriptedProgram(tool, arguments));
  if (mode == "fail") return errAuthorizationToolExecuteFailure;
  // Our end is not passed on to other children this process starts.
  int ends[2] = {-1, -1};
  if (communicationsPipe) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errAuthorizationToolExecuteFailure;
    *communicationsPipe = ::fdopen(ends[0], "r+");
    if (!*communicationsPipe) {
      ::close(ends[0]);
      ::close(ends[1]);
      return errAuthorizationToolExecuteFailure;
    }
  }
  OSStatus status = errAuthorizationSuccess;
  if (mode == "signal") {
    static char sh[] = "/bin/sh", c[] = "-c", kill[] = "kill -KILL $$";
    status = spawnChild("/bin/sh", {sh, c, kill}, ends[1]);
  } else if (mode != "no-child") {
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (char* const* a = arguments; a && *a; ++a) argv.push_back(*a);
    // The shell says its id and runs the program, then dies before it can
    // say the program's exit code: the program has acted, unreported.
    static char killedAfter[] = "echo $$; \"$@\" </dev/null >/dev/null; kill -KILL $$";
    if (mode == "killed-after") {
      size_t c = argv.size() > 1 && std::string(argv[1]) == "-p" ? 2 : 1;
      if (std::string(tool) == "/bin/sh" && argv.size() > c + 1 && std::string(argv[c]) == "-c")
        argv[c + 1] = killedAfter;
    }
    status = spawnChild(tool, std::move(argv), ends[1]);
  }
  if (ends[1] >= 0) ::close(ends[1]);
  if (status != errAuthorizationSuccess && communicationsPipe) {
    std::fclose(*communicationsPipe);
    *communicationsPipe = nullptr;
  }
  return status;
}

std::string describeSet(const AuthorizationItemSet* set) {
  if (!set) return "(null)";
  std::string out;
  for (std::uint32_t i = 0; i < set->count; ++i) {
    if (i) out += ",";
    out += set->items && set->items[i].name ? set->items[i].name : "(null)";
  }
  return out;
}

}  // namespace

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization) {
  standin::record("AuthorizationCreate", {describeSet(rights), describeSet(environment), std::to_string(flags)});
  if (!authorization) return errAuthorizationInvalidPointer;
  *authorization = nullptr;
  if (answer() == "fail-create") return errAuthorizationInternal;
  auto* ref = new AuthorizationOpaqueRef;
  {
    std::lock_guard lock(standin::state().mutex);
    standin::state().live.insert(ref);
  }
  *authorization = ref;
  return errAuthorizationSuccess;
}

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights) {
  standin::record("AuthorizationCopyRights", {describeSet(rights), describeSet(environment), std::to_string(flags)});
  if (authorizedRights) *authorizedRights = nullptr;
  if (!isLive(authorization)) return errAuthorizationInvalidRef;
  if (!rights) return errAuthorizationInvalidSet;
  std::string a = answer();
  if (a == "cancel") return errAuthorizationCanceled;
  if (a != "grant") return errAuthorizationDenied;
  // Granting asks the user; without leave to ask, the platform refuses.
  if (!(flags & kAuthorizationFlagInteractionAllowed)) return errAuthorizationInteractionNotAllowed;
  authorization->granted = true;
  return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags) {
  standin::record("AuthorizationFree", {std::to_string(flags)});
  {
    std::lock_guard lock(standin::state().mutex);
    if (!standin::state().live.erase(authorization)) return errAuthorizationInvalidRef;
  }
  delete authorization;
  return errAuthorizationSuccess;
}

void* dlsym(void* handle, const char* symbol) {
  std::string name = symbol ? symbol : "";
  standin::record("dlsym", {handle == kRTLDDefault ? "RTLD_DEFAULT" : "handle", name});
  if (name == "AuthorizationExecuteWithPrivileges") {
    if (executionScript() == "missing") return nullptr;
    return reinterpret_cast<void*>(&executeWithPrivileges);
  }
  if (!symbol) return nullptr;
  return ::dlsym(handle == kRTLDDefault ? RTLD_DEFAULT : handle, symbol);
}

pid_t waitpid(pid_t pid, int* status) {
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, status, 0);
  } while (reaped < 0 && errno == EINTR);
  standin::record("waitpid",
                  {std::to_string(pid), std::to_string(reaped), status && reaped > 0 ? std::to_string(*status) : "-"});
  return reaped;
}

}  // namespace pf
