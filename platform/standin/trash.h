// The freedesktop.org trash, shared by the file manager's trash call and the
// stand-in Finder script.
#pragma once

#include <string>

namespace standin {

struct TrashOutcome {
  int error = 0;            // errno; 0 when the item is in the trash
  std::string trashedPath;  // where it now lies
};

// Moves the item (a symbolic link itself, not what it points to) into the
// home trash when it lies on the home trash's file system, else into the
// trash at the top of its own file system. A rename, never a copy.
TrashOutcome moveToTrash(const std::string& path);

// The home trash folder: $XDG_DATA_HOME/Trash or ~/.local/share/Trash.
std::string homeTrashDirectory();

}  // namespace standin
