// The relocation driver and its exports: whether to offer the move, the
// prompt, the install, and the end of the pass.
#include "include/orvane/QJMoveApplication.h"

#include <atomic>

#include "orvane/text.h"
#include "platform/bundle.h"
#include "platform/paths.h"
#include "relocation/file_operations.h"
#include "relocation/move_driver.h"
#include "relocation/shell_quoting.h"
#include "relocation/wendrel.h"

namespace {

// YES from the moment an offer is due until the pass ends. Written on the
// main thread only, read by QJMoveIsInProgress from any thread: relaxed
// atomic access is a plain byte load and store, without the data race.
std::atomic<OVBool> MoveInProgress{0};

// Roles of the staging names beside the target.
constexpr char kStagingNew[] = "new";
constexpr char kStagingOld[] = "old";

// Posted by a call off the main thread; runs the pass again on the main
// thread.
void MainQueueCallback() {
  QJMoveToApplicationsFolderIfNecessary();
}

}  // namespace

namespace ov {

std::string EscapeKeyEquivalent() {
  return std::string(1, static_cast<char>(kEscapeCharacter));
}

std::string DetachCommand(const std::string& device) {
  return format(kDetachCommandFormat, {ShellQuotedString(device)});
}

PromptTexts ComposePrompt(const std::function<std::string(const char* key)>& localized, bool installFolderInHome,
                          bool needsAdminRights, const std::function<bool()>& sourceInDownloadsFolder) {
  PromptTexts texts;
  texts.message = localized(installFolderInHome ? kPromptMessageHome : kPromptMessage);
  texts.informative = localized(kPromptInformative);
  if (needsAdminRights)
    texts.informative += " " + localized(kPromptAdminNote);
  else if (sourceInDownloadsFolder())
    texts.informative += " " + localized(kPromptDownloadsNote);
  return texts;
}

bool MoveIsInProgress() {
  return MoveInProgress.load(std::memory_order_relaxed) != 0;
}

namespace {

class Pass {
 public:
  Pass(MoveServices& s, void (*mainQueueWork)()) : s_(s), mainQueueWork_(mainQueueWork) {}

  void run() {
    if (!s_.isMainThread()) {
      s_.dispatchAsyncMain(mainQueueWork_);
      return;
    }
    if (s_.boolForKey(AlertSuppressKey)) return;
    // Outside any bundle there is nothing to move.
    auto source = s_.mainBundlePath();
    if (!source) return;
    sourcePath_ = *source;
    sourceIsNested_ = s_.IsApplicationAtPathNested(sourcePath_);
    bool inApplicationsFolder = s_.IsInApplicationsFolder(sourcePath_);
    if (inApplicationsFolder && !sourceIsNested_) return;

    MoveInProgress.store(1, std::memory_order_relaxed);
    plan();
    if (!askUser()) return end();
    s_.log(kLogMoving);
    if (targetPath_ && !targetIsSafe()) {
      s_.log(format(kLogCouldNotCopy, {*targetPath_}));
      return fail();
    }
    if (needsAdminRights_)
      installWithAuthorization();
    else
      install();
  }

 private:
  std::string localized(const char* key) { return s_.localizedString(key, "", kMoveStringsTable); }

  void plan() {
    sourceImageDevice_ = s_.ContainingDiskImageDevice(sourcePath_);
    installFolderInHome_ = false;
    installFolder_ = s_.PreferredInstallLocation(&installFolderInHome_);
    // Without a folder the target is nil, as is every answer about it.
    if (installFolder_)
      targetPath_ = pf::path::stringByAppendingPathComponent(*installFolder_, pf::path::lastPathComponent(sourcePath_));
    bool folderWritable = installFolder_ && s_.isWritableFileAtPath(*installFolder_);
    bool targetExists = targetPath_ && s_.fileExistsAtPath(*targetPath_);
    needsAdminRights_ = !folderWritable || (targetExists && !s_.isWritableFileAtPath(*targetPath_));
  }

  // The prompt; true when the user accepts.
  bool askUser() {
    auto texts = ComposePrompt([this](const char* key) { return localized(key); }, installFolderInHome_,
                               needsAdminRights_, [this] { return s_.IsInDownloadsFolder(sourcePath_); });
    auto alert = s_.newAlert();
    alert->setMessageText(texts.message);
    alert->setInformativeText(texts.informative);
    alert->addButtonWithTitle(localized(kPromptMoveButton));
    size_t doNotMove = alert->addButtonWithTitle(localized(kPromptDoNotMoveButton));
    alert->setKeyEquivalent(doNotMove, EscapeKeyEquivalent());
    alert->setShowsSuppressionButton(true);
    alert->setSuppressionButtonControlSize(kControlSizeSmall);
    alert->setSuppressionButtonSmallSystemFont();
    if (!s_.isActive()) s_.activateIgnoringOtherApps(true);
    if (alert->runModal() == kAlertFirstButtonReturn) return true;
    // Only a refusal reads the checkbox.
    if (alert->suppressionButtonState() == kCheckboxOn) s_.setBoolForKey(true, AlertSuppressKey);
    return false;
  }

  // The target is replaced, never removed with what it holds: it must not be
  // the install folder, the source, or a folder that holds either (the
  // outer bundle of a nested source of the same name, the folder itself for
  // a source named "/" or "").
  bool targetIsSafe() {
    auto target = s_.identityOfItemAtPath(*targetPath_);
    if (!target) return true;  // nothing there to remove
    auto heldBy = [&](std::string path) {
      while (!path.empty()) {
        if (s_.identityOfItemAtPath(path) == target) return true;
        std::string parent = pf::path::stringByDeletingLastPathComponent(path);
        if (parent == path) break;
        path = std::move(parent);
      }
      return false;
    };
    return !heldBy(sourcePath_) && !heldBy(s_.stringByResolvingSymlinksInPath(sourcePath_)) &&
           !(installFolder_ && heldBy(*installFolder_));
  }

  // A free name beside the target, for the new copy or the old one.
  std::optional<std::string> stagingPath(const char* role) {
    return StagingPathBeside(*targetPath_, role, s_.processIdentifier(),
                             [this](const std::string& p) { return s_.identityOfItemAtPath(p).has_value(); });
  }

  // Removes what a copy left at its staging name, if anything.
  void discard(const std::optional<std::string>& staged) {
    if (staged && s_.identityOfItemAtPath(*staged)) s_.DeleteOrTrash(*staged);
  }

  // The new copy takes the target's name by a rename; an old copy goes aside
  // first and is removed only once the new one stands. On failure the old
  // copy is back in its place.
  bool putInPlace(const std::string& staged) {
    const std::string& target = *targetPath_;
    std::optional<std::string> aside;
    if (s_.identityOfItemAtPath(target)) {
      aside = stagingPath(kStagingOld);
      if (!aside || !s_.moveItemAtPath(target, *aside)) return false;
    }
    if (!s_.moveItemAtPath(staged, target)) {
      if (aside) s_.moveItemAtPath(*aside, target);
      return false;
    }
    // The move is done even when the old copy stays: its own lines say so.
    if (aside) s_.DeleteOrTrash(*aside);
    return true;
  }

  // The running-copy alert; true for "Continue".
  bool askToQuitRunningCopy() {
    s_.log(kLogSwitchingToRunningCopy);
    auto alert = s_.newAlert();
    alert->setMessageText(kRunningCopyMessage);
    alert->addButtonWithTitle(kRunningCopyContinueButton);
    alert->addButtonWithTitle(kRunningCopyCancelButton);
    return alert->runModal() == kAlertFirstButtonReturn;
  }

  // The copy goes to a staging name first, so a failed or killed copy never
  // costs the old one. A target that runs is asked about before the copy and
  // again after it, right before it is replaced.
  void install() {
    const std::string& target = *targetPath_;  // a writable folder was found
    std::optional<std::string> staged;
    while (true) {
      if (s_.fileExistsAtPath(target) && s_.IsApplicationAtPathRunning(target)) {
        if (askToQuitRunningCopy()) continue;
        discard(staged);
        s_.launch(kOpenProgram, {target}, true);
        return endProcess();
      }
      if (staged) break;
      staged = stagingPath(kStagingNew);
      sourceIdentity_ = s_.identityOfItemAtPath(sourcePath_);
      if (!staged || !s_.CopyBundle(sourcePath_, *staged)) {
        discard(staged);
        s_.log(format(kLogCouldNotCopy, {target}));
        return fail();
      }
    }
    if (!putInPlace(*staged)) {
      discard(staged);
      s_.log(format(kLogCouldNotCopy, {target}));
      return fail();
    }
    complete();
  }

  void installWithAuthorization() {
    bool canceled = false;  // AuthorizedInstall sets it on entry; a fake might not
    sourceIdentity_ = s_.identityOfItemAtPath(sourcePath_);
    if (s_.AuthorizedInstall(sourcePath_, targetPath_.value_or(""), &canceled)) return complete();
    if (canceled) {
      s_.log(kLogAuthorizationCanceled);
      return end();
    }
    s_.log(kLogAuthorizedCopyFailed);
    fail();
  }

  // The source goes only if it is still the bundle that was copied, not a
  // folder put at its path meanwhile.
  bool sourceIsWhatWasCopied() { return sourceIdentity_ && s_.identityOfItemAtPath(sourcePath_) == sourceIdentity_; }

  void complete() {
    if (!sourceIsNested_ && !sourceImageDevice_ && !(sourceIsWhatWasCopied() && s_.DeleteOrTrash(sourcePath_)))
      s_.log(kLogCouldNotDeleteSource);
    s_.Relaunch(*targetPath_);
    if (sourceImageDevice_ && !sourceIsNested_)
      s_.launch(kShellProgram, {"-c", DetachCommand(*sourceImageDevice_)}, false);
    endProcess();
  }

  void fail() {
    auto alert = s_.newAlert();
    alert->setMessageText(localized(kFailureMessage));
    alert->runModal();
    end();
  }

  void end() { MoveInProgress.store(0, std::memory_order_relaxed); }

  void endProcess() {
    MoveInProgress.store(0, std::memory_order_relaxed);
    s_.exitProcess(0);
  }

  MoveServices& s_;
  void (*mainQueueWork_)();
  std::string sourcePath_;
  bool sourceIsNested_ = false;
  std::optional<std::string> sourceImageDevice_;
  std::optional<ItemIdentity> sourceIdentity_;  // the bundle as it was copied
  std::optional<std::string> installFolder_;
  bool installFolderInHome_ = false;
  std::optional<std::string> targetPath_;
  bool needsAdminRights_ = false;
};

}  // namespace

void RunMovePass(MoveServices& services, void (*mainQueueWork)()) {
  Pass(services, mainQueueWork).run();
}

}  // namespace ov

pf::Object* ov::WendrelBundle(pf::Class self) {
  return pf::bundle::bundleForClass(self);
}

extern "C" {

void QJMoveToApplicationsFolderIfNecessary(void) {
  auto services = ov::MakePlatformMoveServices();
  ov::RunMovePass(*services, &MainQueueCallback);
}

OVBool QJMoveIsInProgress(void) {
  return MoveInProgress.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // extern "C"
