// Copying the bundle into place and clearing old copies away.
#pragma once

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

}  // namespace ov
