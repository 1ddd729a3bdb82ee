// The driver's services in the library: the relocation operations and the
// platform calls, one forward each.
#include "orvane/QJMoveApplication.h"
#include "platform/alert.h"
#include "platform/bundle.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/user_defaults.h"
#include "relocation/disk_image.h"
#include "relocation/file_operations.h"
#include "relocation/move_driver.h"
#include "relocation/placement.h"
#include "relocation/privileged_install.h"
#include "relocation/relaunch.h"
#include "relocation/running_copy.h"

namespace ov {
namespace {

class PlatformAlert : public MoveAlert {
 public:
  void setMessageText(const std::string& text) override { alert_->setMessageText(text); }
  void setInformativeText(const std::string& text) override { alert_->setInformativeText(text); }
  size_t addButtonWithTitle(const std::string& title) override {
    buttons_.push_back(alert_->addButtonWithTitle(title));
    return buttons_.size() - 1;
  }
  void setKeyEquivalent(size_t button, const std::string& key) override {
    if (button < buttons_.size()) buttons_[button]->setKeyEquivalent(key);
  }
  void setShowsSuppressionButton(bool shows) override { alert_->setShowsSuppressionButton(shows); }
  void setSuppressionButtonControlSize(long size) override {
    alert_->suppressionButton()->cell()->setControlSize(size);
  }
  void setSuppressionButtonSmallSystemFont() override {
    auto font = pf::Font::systemFontOfSize(pf::Font::smallSystemFontSize());
    alert_->suppressionButton()->cell()->setFont(font.get());
  }
  long runModal() override { return alert_->runModal(); }
  long suppressionButtonState() override { return alert_->suppressionButton()->state(); }

 private:
  pf::Ref<pf::Alert> alert_ = pf::Alert::make();
  std::vector<pf::Button*> buttons_;  // owned by the alert
};

class PlatformMoveServices : public MoveServices {
 public:
  bool isMainThread() override { return pf::isMainThread(); }
  void dispatchAsyncMain(void (*work)()) override { pf::dispatchAsyncMain(work); }
  bool boolForKey(const std::string& key) override { return pf::userDefaults::boolForKey(key); }
  void setBoolForKey(bool value, const std::string& key) override { pf::userDefaults::setBoolForKey(value, key); }
  std::optional<std::string> mainBundlePath() override { return pf::bundle::mainBundlePath(); }
  bool IsApplicationAtPathNested(const std::string& path) override { return ov::IsApplicationAtPathNested(path); }
  bool IsInApplicationsFolder(const std::string& path) override { return ov::IsInApplicationsFolder(path); }
  bool IsInDownloadsFolder(const std::string& path) override { return ov::IsInDownloadsFolder(path); }
  std::optional<std::string> ContainingDiskImageDevice(const std::string& path) override {
    return ov::ContainingDiskImageDevice(path);
  }
  std::optional<std::string> PreferredInstallLocation(bool* installFolderInHome) override {
    return ov::PreferredInstallLocation(installFolderInHome);
  }
  bool IsApplicationAtPathRunning(const std::string& path) override { return ov::IsApplicationAtPathRunning(path); }
  bool isWritableFileAtPath(const std::string& path) override { return pf::fileManager::isWritableFileAtPath(path); }
  bool fileExistsAtPath(const std::string& path) override { return pf::fileManager::fileExistsAtPath(path); }
  bool DeleteOrTrash(const std::string& path) override { return ov::DeleteOrTrash(path); }
  bool CopyBundle(const std::string& source, const std::string& destination) override {
    return ov::CopyBundle(source, destination);
  }
  bool AuthorizedInstall(const std::string& source, const std::string& destination, bool* canceled) override {
    return ov::AuthorizedInstall(source, destination, canceled);
  }
  void Relaunch(const std::string& destination) override { ov::Relaunch(destination); }
  std::string localizedString(const std::string& key, const std::string& value, const std::string& table) override {
    auto* bundle = pf::as<pf::Bundle>(Wendrel::bundle());
    return bundle ? bundle->localizedStringForKey(key, value, table) : std::string();
  }
  std::unique_ptr<MoveAlert> newAlert() override { return std::make_unique<PlatformAlert>(); }
  bool isActive() override { return pf::application::isActive(); }
  void activateIgnoringOtherApps(bool ignoringOtherApps) override {
    pf::application::activateIgnoringOtherApps(ignoringOtherApps);
  }
  void log(const std::string& line) override { pf::NSLog(line); }
  void launch(const std::string& program, const std::vector<std::string>& args, bool waitUntilExit) override {
    auto task = pf::Task::launch(program, args);
    if (waitUntilExit) task.waitUntilExit();
  }
  void exitProcess(int status) override { pf::exitProcess(status); }
};

}  // namespace

std::unique_ptr<MoveServices> MakePlatformMoveServices() {
  return std::make_unique<PlatformMoveServices>();
}

}  // namespace ov
