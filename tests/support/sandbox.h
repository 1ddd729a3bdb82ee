// A whole machine in a temporary folder, for running a host end to end: the
// local domain under ORVANE_ROOT, a user's home under it, self-contained
// application bundles whose executable is the example host, and host
// processes watched from outside (exit status, output, the journal file).
//
// Setups only root can make (locked folders, small file systems, loop-mounted
// disk images) are undone when the sandbox goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/alerts.h"
#include "platform/standin/journal.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace testing_support {

// A folder tree as lstat sees it: relative path -> kind, permission bits,
// and the bytes of a file or the target of a symbolic link.
struct TreeEntry {
  char kind = '?';  // 'd', 'f', 'l', or '?' for anything else
  unsigned mode = 0;
  std::string content;
  bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;
Tree snapshotTree(const std::string& root);
// Empty when equal; otherwise the first few differences, for a message.
std::string treeDifference(const Tree& expected, const Tree& actual);

bool runningAsRoot();

struct HostRun {
  pid_t pid = -1;
  int exitCode = -1;  // -1 when ended by a signal or still running at the deadline
  int signal = 0;
  bool timedOut = false;
  std::string out;  // standard output and error, read from files after the end
  std::string err;
};

class Sandbox;

// A host process started in the sandbox. Its output goes to files, so the
// relaunch watcher and other children that outlive it hold no pipe of ours.
class HostProcess {
 public:
  HostProcess(Sandbox& sandbox, const std::string& executable, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, bool withTerminal);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Keys typed on the terminal (withTerminal only).
  void type(const std::string& keys);
  // What the host wrote on the terminal so far.
  std::string terminalOutput();
  // Waits for the end, killing the host at the deadline.
  HostRun wait(double seconds = 30);

 private:
  void drainTerminal();
  pid_t pid_ = -1;
  int master_ = -1;
  std::string terminal_;
  std::string outPath_, errPath_;
  bool reaped_ = false;
  HostRun result_;
};

class Sandbox {
 public:
  static constexpr const char* kUser = "demo";
  static constexpr const char* kIdentifier = "org.orvane.demo";
  static constexpr const char* kBundleName = "Orvane Demo.app";
  static constexpr const char* kExecutableName = "Orvane Demo";

  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string home() const { return root() + "/Users/" + kUser; }
  std::string applications() const { return root() + "/Applications"; }
  std::string userApplications() const { return home() + "/Applications"; }
  std::string downloads() const { return home() + "/Downloads"; }
  std::string preferencesFile() const { return home() + "/Library/Preferences/" + kIdentifier + ".plist"; }
  std::string journalPath() const { return root() + "/journal.log"; }
  // Where the machine keeps the stand-in's programs (ORVANE_STANDIN_BIN).
  std::string programsFolder() const { return root() + "/usr/libexec/standin-bin"; }

  // A self-contained application bundle at `path`: the example host as its
  // executable, the libraries and the stand-in programs beside it, an
  // Info.plist, some resources with a symbolic link and assorted modes.
  // Answers the executable's path.
  std::string makeHostBundle(const std::string& path, const std::string& identifier = kIdentifier);
  static std::string executableOf(const std::string& bundle) { return bundle + "/Contents/MacOS/" + kExecutableName; }

  // The environment of a host in this sandbox, with `extra` on top (an empty
  // value removes a variable).
  std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const;

  // Runs the bundle's executable to its end. `answers` go to
  // ORVANE_ALERT_ANSWERS unless empty.
  HostRun runBundle(const std::string& bundle, const std::string& answers = {},
                    const std::map<std::string, std::string>& extra = {}, const std::vector<std::string>& args = {});

  std::vector<standin::Call> journal() const;
  void clearJournal() const;
  std::vector<standin::ShownAlert> alertsShown() const;
  std::vector<std::string> logLines() const;
  // Polls the journal until a record with that name (and first argument,
  // when given) appears.
  bool waitForRecord(const std::string& name, const std::optional<std::string>& firstArg = std::nullopt,
                     double seconds = 15) const;

  // Makes the folder one this user may not change, as /Applications is for
  // a user who is no administrator: chattr +i as root (who ignores
  // permissions), else no write permission for anyone. Restored at the end.
  bool lockAgainstThisUser(const std::string& path);

  // ---- Root-only setups; each answers false when the machine refuses.
  // chattr +i (or another attribute such as "+a"), also on every folder
  // inside when asked; cleared at the end.
  bool setAttribute(const std::string& path, const std::string& attribute, bool everyFolder = false);
  // A tmpfs of the given size mounted at path.
  bool mountSmallFileSystem(const std::string& path, unsigned kibibytes);
  // An ext4 disk image attached to a loop device and mounted at mountPoint;
  // answers the device.
  std::optional<std::string> attachDiskImage(const std::string& mountPoint, unsigned mebibytes = 64);
  // Whether the loop device still holds the image attached above.
  bool diskImageAttached(const std::string& device) const;

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> attributes_;  // path, attribute
  std::vector<std::string> mounts_;
  std::vector<std::pair<std::string, std::string>> images_;  // device, backing file
};

// A program whose executable lies inside the bundle, so the bundle counts
// as running; returned once /proc shows it running from there.
std::unique_ptr<Child> startRunningCopy(const std::string& bundle);

}  // namespace testing_support
