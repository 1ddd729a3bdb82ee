// The file manager's move: a rename within one volume that never replaces
// what stands at the destination.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_manager.h"
#include "platform/standin/file_operations.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"

namespace pf::fileManager {
namespace {

// rename(2) without replacing. Where the file system cannot refuse by itself,
// a look first: a race there can only lose a rename, never an item.
int renameWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

bool moveItemAtPath(const std::string& source, const std::string& destination, Ref<Object>* error) {
  standin::record("moveItemAtPath", {source, destination});
  if (error) *error = nullptr;
  int err =
      source.empty() || destination.empty() ? ENOENT : renameWithoutReplacing(source.c_str(), destination.c_str());
  if (err == 0) return true;
  if (error) *error = Error::fromErrno(err, err == EEXIST ? destination : source, detail::writeCode(err));
  return false;
}

}  // namespace pf::fileManager
