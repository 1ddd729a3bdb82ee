// Seam: NSFileManager (the shared default manager) and the file system
// questions the library asks.
//
// May live here: queries (exists, is-folder, writable, shallow listing) and
// operations (copy, move, remove, trash) on real files. Queries follow
// symbolic links, except the attributes; copy, move and remove act on links
// themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/objects.h"

namespace pf::fileManager {

// fileExistsAtPath: / fileExistsAtPath:isDirectory: (isDirectory may be null).
bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr);

// isWritableFileAtPath:
bool isWritableFileAtPath(const std::string& path);

// contentsOfDirectoryAtPath:error: - entry names in the order the file
// system lists them, without "." and ".."; nullopt on failure. `error` may
// be null.
std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path, Ref<Object>* error);

// copyItemAtPath:toPath:error: - recursive; refuses an existing destination.
bool copyItemAtPath(const std::string& source, const std::string& destination, Ref<Object>* error);

// removeItemAtPath:error: - a folder with all its contents.
bool removeItemAtPath(const std::string& path, Ref<Object>* error);

// moveItemAtPath:toPath:error: - within one volume, a rename of the item
// itself (a symbolic link is moved, not followed); refuses an existing
// destination, also a symbolic link that leads nowhere.
bool moveItemAtPath(const std::string& source, const std::string& destination, Ref<Object>* error);

// What tells one item from another, of attributesOfItemAtPath:error:
// (NSFileSystemNumber, NSFileSystemFileNumber).
struct ItemIdentity {
  unsigned long long fileSystemNumber = 0;
  unsigned long long fileSystemFileNumber = 0;
  bool operator==(const ItemIdentity&) const = default;
};

// attributesOfItemAtPath:error: - of the item itself, a symbolic link not
// followed; nullopt when there is none there (or it cannot be reached).
// `error` may be null.
std::optional<ItemIdentity> attributesOfItemAtPath(const std::string& path, Ref<Object>* error);

// trashItemAtURL:resultingItemURL:error: - both out-parameters may be null.
bool trashItemAtURL(const Object* url, Ref<Object>* resultingURL, Ref<Object>* error);

// stringWithFileSystemRepresentation:length:
std::string stringWithFileSystemRepresentation(const char* bytes, size_t length);

}  // namespace pf::fileManager
