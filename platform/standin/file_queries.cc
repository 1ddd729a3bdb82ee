// The file manager's questions about real files. Each follows symbolic links,
// as the platform's do, but the attributes, which are of the item itself.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_manager.h"
#include "platform/standin/file_operations.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"

namespace pf::fileManager {

using detail::kReadUnknownError;
using detail::readCode;

bool fileExistsAtPath(const std::string& path, bool* isDirectory) {
  standin::record("fileExistsAtPath", {path});
  struct stat st {};
  bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

bool isWritableFileAtPath(const std::string& path) {
  standin::record("isWritableFileAtPath", {path});
  return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path, Ref<Object>* error) {
  standin::record("contentsOfDirectoryAtPath", {path});
  DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
  if (!dir) {
    int err = path.empty() ? ENOENT : errno;
    if (error) *error = Error::fromErrno(err, path, readCode(err));
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err) {
    if (error) *error = Error::fromErrno(err, path, kReadUnknownError);
    return std::nullopt;
  }
  return names;
}

std::optional<ItemIdentity> attributesOfItemAtPath(const std::string& path, Ref<Object>* error) {
  standin::record("attributesOfItemAtPath", {path});
  if (error) *error = nullptr;
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    int err = path.empty() ? ENOENT : errno;
    if (error) *error = Error::fromErrno(err, path, readCode(err));
    return std::nullopt;
  }
  return ItemIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::string stringWithFileSystemRepresentation(const char* bytes, size_t length) {
  if (!bytes) return "";
  return std::string(bytes, length);
}

}  // namespace pf::fileManager
