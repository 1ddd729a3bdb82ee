// Where the running bundle lies and where its copy should go.
#pragma once

#include <optional>
#include <string>

namespace ov {

bool IsInApplicationsFolder(const std::string& path);
bool IsInDownloadsFolder(const std::string& path);
bool IsApplicationAtPathNested(const std::string& path);
// The Applications folder to install into; writes through installFolderInHome
// (may be null) whether it is the user's own. nullopt only when the local
// domain has no Applications folder.
std::optional<std::string> PreferredInstallLocation(bool* installFolderInHome);

}  // namespace ov
