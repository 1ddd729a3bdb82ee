// The pure tables of the logic, compiled for macOS (x86-64, 10.14) and run
// on Linux under llvm-jitlink, so that the dylib's own object code of the
// logic is executed, not only linked. Plain rows and a small harness: no
// test framework is built for macOS.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "relocation/disk_image.h"
#include "relocation/move_driver.h"
#include "relocation/placement.h"
#include "relocation/relaunch.h"
#include "relocation/shell_quoting.h"
#include "tests/macos/mach_o_fakes.h"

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

// The walk over "hdiutil info -plist": the first element of the wrong kind
// ends the search.
void reportWalk() {
  using fake::array;
  using fake::dictionary;
  using fake::string;
  auto entity = [](const char* dev) { return dictionary({{"dev-entry", string(dev)}}); };
  auto image = [](std::vector<OVObject*> entities) { return dictionary({{"system-entities", array(entities)}}); };
  auto report = [](std::vector<OVObject*> images) { return dictionary({{"images", array(images)}}); };
  struct Row {
    const char* name;
    OVObject* report;
    const char* device;
    const char* found;  // nullptr: none
  } table[] = {
      {"match", report({image({entity("/dev/disk3"), entity("/dev/disk3s1")})}), "/dev/disk3s1", "/dev/disk3s1"},
      {"match in the second image", report({image({entity("/dev/disk2")}), image({entity("/dev/disk4s2")})}),
       "/dev/disk4s2", "/dev/disk4s2"},
      {"no match", report({image({entity("/dev/disk3")})}), "/dev/disk9", nullptr},
      {"prefix is no match", report({image({entity("/dev/disk3s1")})}), "/dev/disk3", nullptr},
      {"empty device", report({image({entity("")})}), "", ""},
      {"nil report", nullptr, "/dev/disk3", nullptr},
      {"root not a dictionary", array({}), "/dev/disk3", nullptr},
      {"no images", dictionary({}), "/dev/disk3", nullptr},
      {"images not an array", dictionary({{"images", string("x")}}), "/dev/disk3", nullptr},
      {"no images attached", report({}), "/dev/disk3", nullptr},
      {"an image not a dictionary ends the search", report({string("x"), image({entity("/dev/disk3")})}), "/dev/disk3",
       nullptr},
      {"an image without entities ends the search", report({dictionary({}), image({entity("/dev/disk3")})}),
       "/dev/disk3", nullptr},
      {"an entity not a dictionary ends the search", report({image({fake::number(), entity("/dev/disk3")})}),
       "/dev/disk3", nullptr},
      {"dev-entry not a string ends the search",
       report({image({dictionary({{"dev-entry", fake::number()}}), entity("/dev/disk3")})}), "/dev/disk3", nullptr},
      {"missing dev-entry ends the search", report({image({dictionary({}), entity("/dev/disk3")})}), "/dev/disk3",
       nullptr},
  };
  for (const Row& r : table) {
    auto got = ov::FindDiskImageDevice(r.report, r.device);
    expectEq("FindDiskImageDevice", r.name, got ? *got : "(none)", r.found ? r.found : "(none)");
  }
}

// Placement over a scripted machine: user u, Applications in the user,
// local and network domains, Downloads in the user's.
void placement() {
  const unsigned all = pf::NSAllDomainsMask, user = pf::NSUserDomainMask, local = pf::NSLocalDomainMask;
  const int apps = pf::NSApplicationDirectory, downloads = pf::NSDownloadsDirectory;
  fake::Machine machine;
  machine.searchPaths[{apps, all}] = {"/Users/u/Applications", "/Applications", "/Network/Applications"};
  machine.searchPaths[{downloads, all}] = {"/Users/u/Downloads"};
  machine.searchPaths[{apps, user}] = {"/Users/u/Applications"};
  machine.searchPaths[{apps, local}] = {"/Applications"};
  fake::setMachine(machine);

  struct Row {
    const char* path;
    bool inApplications, nested, inDownloads;
  } table[] = {
      {"/Applications/Tool.app", true, false, false},
      {"/ApplicationsOld/Tool.app", true, false, false},  // a plain prefix
      {"/Network/Applications/Tool.app", true, false, false},
      {"/Users/u/Applications/Tool.app", true, false, false},
      {"/Volumes/Data/Applications/Tool.app", true, false, false},  // a component
      {"/Volumes/Data/applications/Tool.app", false, false, false},
      {"/Applications/Suite.app/Contents/Library/Tool.app", true, true, false},
      {"/Users/u/Desktop/My.app/Tool.app", false, true, false},
      {"/Users/u/Desktop/Stuff.APP/Tool.app", false, false, false},
      {"/Users/u/Desktop/.app/Tool.app", false, false, false},  // a hidden name has no extension
      {"/Users/u/Downloads/Tool.app", false, false, true},
      {"/Users/u/Downloads-old/Tool.app", false, false, true},  // a plain prefix
      {"/Users/u/Desktop/Tool.app", false, false, false},
      {"", false, false, false},
  };
  auto yes = [](bool b) { return std::string(b ? "YES" : "NO"); };
  for (const Row& r : table) {
    expectEq("IsInApplicationsFolder", r.path, yes(ov::IsInApplicationsFolder(r.path)), yes(r.inApplications));
    expectEq("IsApplicationAtPathNested", r.path, yes(ov::IsApplicationAtPathNested(r.path)), yes(r.nested));
    expectEq("IsInDownloadsFolder", r.path, yes(ov::IsInDownloadsFolder(r.path)), yes(r.inDownloads));
  }

  struct InstallRow {
    const char* name;
    std::map<std::string, std::vector<std::string>> folders;
    std::vector<std::string> local;
    const char* folder;  // nullptr: none
    bool inHome;
  } installs[] = {
      {"the user's folder holds an application",
       {{"/Users/u/Applications", {"Notes.txt", "Other.app"}}},
       {"/Applications"},
       "/Users/u/Applications",
       true},
      {"the user's folder holds no application",
       {{"/Users/u/Applications", {"Notes.txt", "app"}}},
       {"/Applications"},
       "/Applications",
       false},
      {"no user's folder", {}, {"/Applications"}, "/Applications", false},
      {"the local domain's last element",
       {},
       {"/Applications", "/Volumes/Other/Applications"},
       "/Volumes/Other/Applications",
       false},
      {"no local folder", {}, {}, nullptr, false},
  };
  for (const InstallRow& r : installs) {
    fake::Machine m = machine;
    m.folders = r.folders;
    m.searchPaths[{apps, local}] = r.local;
    fake::setMachine(m);
    bool inHome = !r.inHome;  // the operation must write it either way
    auto got = ov::PreferredInstallLocation(&inHome);
    expectEq("PreferredInstallLocation", r.name, got ? *got : "(none)", r.folder ? r.folder : "(none)");
    expectEq("PreferredInstallLocation in home", r.name, yes(inHome), yes(r.inHome));
    expectEq("PreferredInstallLocation without a flag", r.name,
             ov::PreferredInstallLocation(nullptr).value_or("(none)"), r.folder ? r.folder : "(none)");
  }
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
  reportWalk();
  placement();
  sdkConstants();
  printf("%d of %d rows as Mach-O x86-64 code: %s\n", rows - failures, rows, failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
