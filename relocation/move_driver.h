// The relocation driver: one pass that decides whether to offer the move
// into an Applications folder, asks, and carries the move out.
//
// The pass talks to everything outside itself through MoveServices: the
// other relocation operations, and the platform calls it makes. The
// library's own services forward to those; tests give a recording fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/system.h"

namespace ov {

// The user-defaults key of the do-not-ask-again preference.
inline constexpr char AlertSuppressKey[] = "moveToApplicationsFolderAlertSuppress";

// The strings table every localised text of the pass is looked up in.
inline constexpr char kMoveStringsTable[] = "MoveApplication";

// Localised texts: each is the key in the table and the English text.
inline constexpr char kPromptMessageHome[] = "Move to Applications folder in your Home folder?";
inline constexpr char kPromptMessage[] = "Move to Applications folder?";
inline constexpr char kPromptInformative[] = "I can move myself to the Applications folder if you'd like.";
inline constexpr char kPromptAdminNote[] = "Note that this will require an administrator password.";
inline constexpr char kPromptDownloadsNote[] = "This will keep your Downloads folder uncluttered.";
inline constexpr char kPromptMoveButton[] = "Move to Applications Folder";
inline constexpr char kPromptDoNotMoveButton[] = "Do Not Move";
inline constexpr char kFailureMessage[] = "Could not move to Applications folder";

// The running-copy alert, never localised.
inline constexpr char kRunningCopyMessage[] =
    "Application is running please quite application before continue or cancel installation";
inline constexpr char kRunningCopyContinueButton[] = "Continue";
inline constexpr char kRunningCopyCancelButton[] = "Cancel";

// Log lines.
inline constexpr char kLogMoving[] = "INFO -- Moving myself to the Applications folder";
inline constexpr char kLogSwitchingToRunningCopy[] = "INFO -- Switching to an already running version";
inline constexpr char kLogCouldNotCopy[] = "ERROR -- Could not copy myself to %@";
inline constexpr char kLogAuthorizationCanceled[] = "INFO -- Not moving because user canceled authorization";
inline constexpr char kLogAuthorizedCopyFailed[] = "ERROR -- Could not copy myself to /Applications with authorization";
inline constexpr char kLogCouldNotDeleteSource[] =
    "WARNING -- Could not delete application after moving it to Applications folder";

// The detach command line.
inline constexpr char kDetachCommandFormat[] = "(/bin/sleep 5 && /usr/bin/hdiutil detach %@) &";

// Alert values the pass relies on.
inline constexpr long kAlertFirstButtonReturn = 1000;
inline constexpr long kControlSizeSmall = 1;
inline constexpr long kCheckboxOn = 1;
inline constexpr int kEscapeCharacter = 27;

// The one-character key equivalent for the Escape key (U+001B, as "%C"
// formats 27).
std::string EscapeKeyEquivalent();

// "(/bin/sleep 5 && /usr/bin/hdiutil detach '<device>') &"
std::string DetachCommand(const std::string& device);

// The prompt's texts. The Downloads test is asked only when no
// administrator is needed, since only then can its sentence be shown.
struct PromptTexts {
  std::string message;
  std::string informative;
  bool operator==(const PromptTexts&) const = default;
};
PromptTexts ComposePrompt(const std::function<std::string(const char* key)>& localized, bool installFolderInHome,
                          bool needsAdminRights, const std::function<bool()>& sourceInDownloadsFolder);

// NSAlert as the pass uses it; buttons are named by the order they were
// added in, from 0.
class MoveAlert {
 public:
  virtual ~MoveAlert() = default;
  virtual void setMessageText(const std::string& text) = 0;
  virtual void setInformativeText(const std::string& text) = 0;
  virtual size_t addButtonWithTitle(const std::string& title) = 0;
  virtual void setKeyEquivalent(size_t button, const std::string& key) = 0;
  virtual void setShowsSuppressionButton(bool shows) = 0;
  // [[suppressionButton cell] setControlSize:]
  virtual void setSuppressionButtonControlSize(long size) = 0;
  // [[suppressionButton cell] setFont:[NSFont systemFontOfSize:[NSFont smallSystemFontSize]]]
  virtual void setSuppressionButtonSmallSystemFont() = 0;
  virtual long runModal() = 0;
  virtual long suppressionButtonState() = 0;
};

// What tells one item on disk from another: its volume and its number there.
struct ItemIdentity {
  unsigned long long fileSystem = 0;
  unsigned long long file = 0;
  bool operator==(const ItemIdentity&) const = default;
};

class MoveServices {
 public:
  virtual ~MoveServices() = default;
  // Threads.
  virtual bool isMainThread() = 0;
  virtual void dispatchAsyncMain(void (*work)()) = 0;
  // The standard user defaults.
  virtual bool boolForKey(const std::string& key) = 0;
  virtual void setBoolForKey(bool value, const std::string& key) = 0;
  // The running application's bundle; nullopt when it runs from none.
  virtual std::optional<std::string> mainBundlePath() = 0;
  // Placement, disk image, running copy.
  virtual bool IsApplicationAtPathNested(const std::string& path) = 0;
  virtual bool IsInApplicationsFolder(const std::string& path) = 0;
  virtual bool IsInDownloadsFolder(const std::string& path) = 0;
  virtual std::optional<std::string> ContainingDiskImageDevice(const std::string& path) = 0;
  virtual std::optional<std::string> PreferredInstallLocation(bool* installFolderInHome) = 0;
  virtual bool IsApplicationAtPathRunning(const std::string& path) = 0;
  // The default file manager's questions.
  virtual bool isWritableFileAtPath(const std::string& path) = 0;
  virtual bool fileExistsAtPath(const std::string& path) = 0;
  // The item itself, a symbolic link not followed; nullopt when none is there.
  virtual std::optional<ItemIdentity> identityOfItemAtPath(const std::string& path) = 0;
  virtual std::string stringByResolvingSymlinksInPath(const std::string& path) = 0;
  // A rename within the folder; refuses an existing destination.
  virtual bool moveItemAtPath(const std::string& source, const std::string& destination) = 0;
  virtual int processIdentifier() = 0;
  // Copy, delete, privileged install, relaunch.
  virtual bool DeleteOrTrash(const std::string& path) = 0;
  virtual bool CopyBundle(const std::string& source, const std::string& destination) = 0;
  virtual bool AuthorizedInstall(const std::string& source, const std::string& destination, bool* canceled) = 0;
  virtual void Relaunch(const std::string& destination) = 0;
  // localizedStringForKey:value:table: on +[Wendrel bundle].
  virtual std::string localizedString(const std::string& key, const std::string& value, const std::string& table) = 0;
  // Alerts and activation.
  virtual std::unique_ptr<MoveAlert> newAlert() = 0;
  virtual bool isActive() = 0;
  virtual void activateIgnoringOtherApps(bool ignoringOtherApps) = 0;
  // Log, programs, the end of the process.
  virtual void log(const std::string& line) = 0;
  virtual void launch(const std::string& program, const std::vector<std::string>& args, bool waitUntilExit) = 0;
  // Does not return in the library; a fake may return, and the pass then
  // returns at once.
  virtual void exitProcess(int status) = 0;
};

// The services that reach the library's operations and the platform.
std::unique_ptr<MoveServices> MakePlatformMoveServices();

// One pass of QJMoveToApplicationsFolderIfNecessary. `mainQueueWork` is what
// a call off the main thread posts to the main queue.
void RunMovePass(MoveServices& services, void (*mainQueueWork)());

// The in-progress flag, as QJMoveIsInProgress reads it.
bool MoveIsInProgress();

}  // namespace ov
