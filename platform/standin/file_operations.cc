// The file manager's operations on real files: copy, remove and trash.
#include <sched.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_manager.h"
#include "platform/standin/file_operations.h"
#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "platform/standin/scripted_value.h"
#include "platform/standin/trash.h"

namespace standin {
namespace {
// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
ScriptedValue<bool>& trashRefuses() {
  static auto& value = *new ScriptedValue<bool>("ORVANE_FILEMANAGER_TRASH");
  return value;
}
}  // namespace

void setFileManagerTrashRefuses(std::optional<bool> refuses) {
  trashRefuses().set(refuses);
}

static bool fileManagerTrashRefuses() {
  return trashRefuses().get(isWord("refuse")).value_or(false);
}

}  // namespace standin

namespace pf::fileManager {
namespace detail {

long readCode(int e) {
  if (e == EACCES || e == EPERM) return kReadNoPermissionError;
  if (e == ENOENT) return kReadNoSuchFileError;
  return kReadUnknownError;
}

long writeCode(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
      return kWriteNoPermissionError;
    case EEXIST:
      return kWriteFileExistsError;
    case ENOSPC:
    case EDQUOT:
      return kWriteOutOfSpaceError;
    case EROFS:
      return kWriteVolumeReadOnlyError;
    case ENOENT:
      return kNoSuchFileError;
    default:
      return kWriteUnknownError;
  }
}

void closeKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// How many threads to copy or remove a tree with: one more than the cores
// we may run on, since each also waits on the file system now and then.
unsigned poolSize() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  unsigned cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 1u;
  return std::min(cores + 1, 4u);
}

void runOnThreads(unsigned count, const std::function<void()>& work) {
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < count; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : pool) t.join();
}

bool onBtrfs(int fd) {
  constexpr unsigned long kBtrfsMagic = 0x9123683E;
  struct statfs volume {};
  return ::fstatfs(fd, &volume) == 0 && static_cast<unsigned long>(volume.f_type) == kBtrfsMagic;
}

}  // namespace detail

namespace {
using namespace detail;

void setError(Ref<Object>* error, const Failure& f) {
  if (error) *error = Error::fromErrno(f.err, f.path, f.code);
}

}  // namespace

bool copyItemAtPath(const std::string& source, const std::string& destination, Ref<Object>* error) {
  standin::record("copyItemAtPath", {source, destination});
  if (error) *error = nullptr;
  auto failure = copyTree(source, destination);
  if (failure) setError(error, *failure);
  return !failure;
}

bool removeItemAtPath(const std::string& path, Ref<Object>* error) {
  standin::record("removeItemAtPath", {path});
  if (error) *error = nullptr;
  auto failure = removeTree(path);
  if (failure) setError(error, *failure);
  return !failure;
}

bool trashItemAtURL(const Object* urlObject, Ref<Object>* resultingURL, Ref<Object>* error) {
  auto* url = as<URL>(urlObject);
  standin::record("trashItemAtURL", {url ? url->absoluteString() : "(null)"});
  if (resultingURL) *resultingURL = nullptr;
  if (error) *error = nullptr;
  if (!url || !url->isFileURL()) {
    if (error)
      *error = Error::make("NSCocoaErrorDomain", kFeatureUnsupportedError, "The operation couldn\u2019t be completed.");
    return false;
  }
  if (standin::fileManagerTrashRefuses()) {
    if (error)
      *error = Error::make("NSCocoaErrorDomain", kFeatureUnsupportedError,
                           "The operation couldn\u2019t be completed. (Trash refused by script.)");
    return false;
  }
  auto outcome = standin::moveToTrash(url->path());
  if (outcome.error) {
    setError(error, Failure{outcome.error, url->path(), writeCode(outcome.error)});
    return false;
  }
  if (resultingURL) *resultingURL = URL::fileURLWithPath(outcome.trashedPath);
  return true;
}

}  // namespace pf::fileManager
