// Copying the bundle into place and clearing old copies away.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ov {

// YES when the destination (the new bundle's own path) holds a copy.
bool CopyBundle(const std::string& source, const std::string& destination);
// Removes the item, or failing that moves it to the Trash.
bool DeleteOrTrash(const std::string& path);
bool Trash(const std::string& path);

// The Finder script that moves the item at `path` to the trash; the path
// enters it as an AppleScript string literal.
std::string FinderTrashScript(const std::string& path);

// A path beside `path` for a copy on its way in (role "new") or an old copy
// on its way out ("old"): ".<name>.<role>-<pid>", with "-2", "-3"... while
// `taken` says an item stands there (nullopt when a hundred are). Hidden,
// and no application bundle's name; without the bundle's name when the whole
// would be too long a name.
std::optional<std::string> StagingPathBeside(const std::string& path, const std::string& role, int pid,
                                             const std::function<bool(const std::string&)>& taken);

}  // namespace ov
