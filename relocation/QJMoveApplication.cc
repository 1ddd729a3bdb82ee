// The relocation driver and its exports: whether to offer the move, the
// prompt, the install, and the end of the pass.
#include "orvane/QJMoveApplication.h"

#include <atomic>

#include "orvane/text.h"
#include "platform/bundle.h"
#include "platform/paths.h"
#include "relocation/move_driver.h"
#include "relocation/shell_quoting.h"
#include "relocation/wendrel.h"

namespace {

// YES from the moment an offer is due until the pass ends. Written on the
// main thread only, read by QJMoveIsInProgress from any thread: relaxed
// atomic access is a plain byte load and store, without the data race.
std::atomic<OVBool> MoveInProgress{0};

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

  void install() {
    const std::string& target = *targetPath_;  // a writable folder was found
    while (s_.fileExistsAtPath(target)) {
      if (!s_.IsApplicationAtPathRunning(target)) {
        if (!s_.DeleteOrTrash(target)) return fail();
        break;
      }
      s_.log(kLogSwitchingToRunningCopy);
      auto alert = s_.newAlert();
      alert->setMessageText(kRunningCopyMessage);
      alert->addButtonWithTitle(kRunningCopyContinueButton);
      alert->addButtonWithTitle(kRunningCopyCancelButton);
      if (alert->runModal() == kAlertFirstButtonReturn) continue;
      s_.launch(kOpenProgram, {target}, true);
      return endProcess();
    }
    if (!s_.CopyBundle(sourcePath_, target)) {
      s_.log(format(kLogCouldNotCopy, {target}));
      return fail();
    }
    complete();
  }

  void installWithAuthorization() {
    bool canceled = false;  // AuthorizedInstall sets it on entry; a fake might not
    if (s_.AuthorizedInstall(sourcePath_, targetPath_.value_or(""), &canceled)) return complete();
    if (canceled) {
      s_.log(kLogAuthorizationCanceled);
      return end();
    }
    s_.log(kLogAuthorizedCopyFailed);
    fail();
  }

  void complete() {
    if (!sourceIsNested_ && !sourceImageDevice_ && !s_.DeleteOrTrash(sourcePath_)) s_.log(kLogCouldNotDeleteSource);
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
