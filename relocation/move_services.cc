// The driver's services in the library: the relocation operations and the
// platform calls, one forward each.
#include "include/orvane/QJMoveApplication.h"
#include "platform/alert.h"
#include "platform/bundle.h"
#include "platform/classes.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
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
#include "relocation/wendrel.h"

namespace ov {
namespace {

class PlatformAlert : public MoveAlert {
 public:
  void setMessageText(const std::string& text) override { pf::alert::setMessageText(alert_.get(), text); }
  void setInformativeText(const std::string& text) override { pf::alert::setInformativeText(alert_.get(), text); }
  size_t addButtonWithTitle(const std::string& title) override {
    buttons_.push_back(pf::alert::addButtonWithTitle(alert_.get(), title));
    return buttons_.size() - 1;
  }
  void setKeyEquivalent(size_t button, const std::string& key) override {
    if (button < buttons_.size()) pf::button::setKeyEquivalent(buttons_[button], key);
  }
  void setShowsSuppressionButton(bool shows) override { pf::alert::setShowsSuppressionButton(alert_.get(), shows); }
  void setSuppressionButtonControlSize(long size) override {
    pf::buttonCell::setControlSize(pf::button::cell(pf::alert::suppressionButton(alert_.get())), size);
  }
  void setSuppressionButtonSmallSystemFont() override {
    auto font = pf::font::systemFontOfSize(pf::font::smallSystemFontSize());
    pf::buttonCell::setFont(pf::button::cell(pf::alert::suppressionButton(alert_.get())), font.get());
  }
  long runModal() override { return pf::alert::runModal(alert_.get()); }
  long suppressionButtonState() override { return pf::button::state(pf::alert::suppressionButton(alert_.get())); }

 private:
  pf::Ref<> alert_ = pf::alert::allocInit();
  std::vector<pf::Object*> buttons_;  // owned by the alert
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
  std::optional<ItemIdentity> identityOfItemAtPath(const std::string& path) override {
    auto id = pf::fileManager::attributesOfItemAtPath(path, nullptr);
    if (!id) return std::nullopt;
    return ItemIdentity{id->fileSystemNumber, id->fileSystemFileNumber};
  }
  std::string stringByResolvingSymlinksInPath(const std::string& path) override {
    return pf::path::stringByResolvingSymlinksInPath(path);
  }
  bool moveItemAtPath(const std::string& source, const std::string& destination) override {
    return pf::fileManager::moveItemAtPath(source, destination, nullptr);
  }
  int processIdentifier() override { return pf::processIdentifier(); }
  bool DeleteOrTrash(const std::string& path) override { return ov::DeleteOrTrash(path); }
  bool CopyBundle(const std::string& source, const std::string& destination) override {
    return ov::CopyBundle(source, destination);
  }
  bool AuthorizedInstall(const std::string& source, const std::string& destination, bool* canceled) override {
    return ov::AuthorizedInstall(source, destination, canceled);
  }
  void Relaunch(const std::string& destination) override { ov::Relaunch(destination); }
  std::string localizedString(const std::string& key, const std::string& value, const std::string& table) override {
    return pf::bundle::localizedStringForKey(WendrelBundle(pf::WendrelClass()), key, value, table);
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
