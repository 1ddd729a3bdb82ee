// Small file helpers the stand-in's services share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace standin {

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry for this user when absolute, else "/".
std::string homeFolder();

// Where login items are written: $XDG_CONFIG_HOME/autostart for an absolute
// XDG_CONFIG_HOME, else the home folder's .config/autostart.
std::string autostartFolder();

// The system-wide autostart folders: autostart in each absolute folder of
// XDG_CONFIG_DIRS, or in /etc/xdg when it names none.
std::vector<std::string> systemAutostartFolders();

// The whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// mkdir -p with `mode` for what it creates; a folder already there keeps its
// own.
bool makeFolders(const std::string& folder, unsigned mode = 0755);

// Every byte, through short writes and interruptions.
bool writeAll(int fd, const std::string& bytes);

// Written beside the file, flushed, then renamed over it: readers see the old
// file or the new one, never a part of either, even after a crash.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace standin
