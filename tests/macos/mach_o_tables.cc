// The pure tables of the logic, compiled for macOS (x86-64, 10.14) and run
// on Linux under llvm-jitlink, so that the dylib's own object code of the
// logic is executed, not only linked. Plain rows and a small harness: no
// test framework is built for macOS.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "relocation/move_driver.h"
#include "relocation/relaunch.h"
#include "relocation/shell_quoting.h"

// Darwin code reads the stack protector's guard from this symbol; glibc keeps
// its guard elsewhere, so the runner supplies one.
extern "C" uintptr_t __stack_chk_guard;
uintptr_t __stack_chk_guard = 0x5bd1e995a3c2f18dULL;

namespace {

int failures = 0;
int rows = 0;

void expectEq(const char* table, const std::string& input, const std::string& got, const std::string& want) {
  ++rows;
  if (got == want) return;
  ++failures;
  printf("FAIL %s [%s]\n  got:  %s\n  want: %s\n", table, input.c_str(), got.c_str(), want.c_str());
}

void shellQuoting() {
  struct Row {
    const char* text;
    const char* quoted;
  } table[] = {
      {"abc", "'abc'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"'", "''\\'''"},
      {"''", "''\\'''\\'''"},
      {"a b", "'a b'"},
      {"line\nbreak", "'line\nbreak'"},
      {"$HOME `id` \"q\" \\", "'$HOME `id` \"q\" \\'"},
      {"/Volumes/Caf\xc3\xa9/\xe6\x97\xa5.app", "'/Volumes/Caf\xc3\xa9/\xe6\x97\xa5.app'"},
      {"\xff\x01", "'\xff\x01'"},
  };
  for (const Row& r : table) expectEq("ShellQuotedString", r.text, ov::ShellQuotedString(r.text), r.quoted);
}

void watcherCommand() {
  struct Row {
    int pid;
    double appKit;
    const char* destination;
    const char* command;
  } table[] = {
      {42, 2022, "/Applications/Tool.app",
       "(while /bin/kill -0 42 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/Applications/Tool.app'; /usr/bin/open '/Applications/Tool.app') &"},
      // floor(949.9) is 949: not later than the AppKit of 10.5, no -r.
      {7, 949.9, "/Applications/Tool.app",
       "(while /bin/kill -0 7 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d com.apple.quarantine "
       "'/Applications/Tool.app'; /usr/bin/open '/Applications/Tool.app') &"},
      {7, 950, "/Users/u/Applications/It's Mine.app",
       "(while /bin/kill -0 7 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/Users/u/Applications/It'\\''s Mine.app'; /usr/bin/open '/Users/u/Applications/It'\\''s Mine.app') &"},
      {2147483647, 1894, "",
       "(while /bin/kill -0 2147483647 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r "
       "com.apple.quarantine ''; /usr/bin/open '') &"},
      {-1, 1894, "/A%@.app",
       "(while /bin/kill -0 -1 >&/dev/null; do /bin/sleep 0.1; done; /usr/bin/xattr -d -r com.apple.quarantine "
       "'/A%@.app'; /usr/bin/open '/A%@.app') &"},
  };
  for (const Row& r : table) {
    expectEq("RelaunchWatcherCommand", r.destination, ov::RelaunchWatcherCommand(r.pid, r.appKit, r.destination),
             r.command);
  }
}

void detachCommand() {
  struct Row {
    const char* device;
    const char* command;
  } table[] = {
      {"/dev/disk2", "(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/disk2') &"},
      {"/dev/disk2s1", "(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/disk2s1') &"},
      {"/dev/it's", "(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/it'\\''s') &"},
      {"", "(/bin/sleep 5 && /usr/bin/hdiutil detach '') &"},
  };
  for (const Row& r : table) expectEq("DetachCommand", r.device, ov::DetachCommand(r.device), r.command);
}

// The stub SDK's constants that the bridge relies on.
void sdkConstants() {
  expectEq("RTLD_DEFAULT", "", std::to_string(reinterpret_cast<intptr_t>(RTLD_DEFAULT)), "-2");
}

}  // namespace

int main() {
  shellQuoting();
  watcherCommand();
  detachCommand();
  sdkConstants();
  printf("%d of %d rows as Mach-O x86-64 code: %s\n", rows - failures, rows, failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
