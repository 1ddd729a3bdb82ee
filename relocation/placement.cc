#include "relocation/placement.h"

#include <algorithm>
#include <vector>

#include "platform/file_manager.h"
#include "platform/paths.h"

namespace ov {
namespace {

constexpr const char* kApplicationsComponent = "Applications";
constexpr const char* kApplicationExtension = "app";

// Plain character prefixes: /Applications holds /ApplicationsOld/Tool.app too.
bool hasAnyPrefix(const std::string& path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return path.compare(0, folder.size(), folder) == 0; });
}

}  // namespace

bool IsInApplicationsFolder(const std::string& path) {
  auto folders = pf::NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSAllDomainsMask, true);
  if (hasAnyPrefix(path, folders)) return true;
  auto components = pf::path::pathComponents(path);
  return std::find(components.begin(), components.end(), kApplicationsComponent) != components.end();
}

bool IsInDownloadsFolder(const std::string& path) {
  auto folders = pf::NSSearchPathForDirectoriesInDomains(pf::NSDownloadsDirectory, pf::NSAllDomainsMask, true);
  return hasAnyPrefix(path, folders);
}

bool IsApplicationAtPathNested(const std::string& path) {
  auto components = pf::path::pathComponents(pf::path::stringByDeletingLastPathComponent(path));
  return std::any_of(components.begin(), components.end(),
                     [](const std::string& c) { return pf::path::pathExtension(c) == kApplicationExtension; });
}

std::optional<std::string> PreferredInstallLocation(bool* installFolderInHome) {
  auto user = pf::NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSUserDomainMask, true);
  if (!user.empty()) {
    const std::string& folder = user.front();
    bool isFolder = false;
    if (pf::fileManager::fileExistsAtPath(folder, &isFolder) && isFolder) {
      // Only a folder that already holds an application counts as the user's
      // place for applications.
      auto names = pf::fileManager::contentsOfDirectoryAtPath(folder, nullptr);
      for (const auto& name : names.value_or(std::vector<std::string>{})) {
        if (pf::path::pathExtension(name) == kApplicationExtension) {
          if (installFolderInHome) *installFolderInHome = true;
          return pf::path::stringByResolvingSymlinksInPath(folder);
        }
      }
    }
  }
  if (installFolderInHome) *installFolderInHome = false;
  auto local = pf::NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSLocalDomainMask, true);
  if (local.empty()) return std::nullopt;
  return pf::path::stringByResolvingSymlinksInPath(local.back());
}

}  // namespace ov
