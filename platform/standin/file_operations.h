// What the file manager's copy and removal share: the error codes they
// report with, and the two tree walks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace pf::fileManager::detail {

// NSCocoaErrorDomain file error codes.
constexpr long kNoSuchFileError = 4;
constexpr long kFeatureUnsupportedError = 3328;
constexpr long kReadUnknownError = 256;
constexpr long kReadNoPermissionError = 257;
constexpr long kReadNoSuchFileError = 260;
constexpr long kWriteUnknownError = 512;
constexpr long kWriteNoPermissionError = 513;
constexpr long kWriteFileExistsError = 516;
constexpr long kWriteOutOfSpaceError = 640;
constexpr long kWriteVolumeReadOnlyError = 642;

long readCode(int e);
long writeCode(int e);

struct Failure {
  int err;
  std::string path;
  long code;
};

void closeKeepingErrno(int fd);

// How many threads to copy or remove a tree with.
unsigned poolSize();

// Runs work on this thread and on up to count - 1 more, and waits for all of
// them. What threads the process may not start are done without: each runs
// the same work, so this one alone finishes it.
void runOnThreads(unsigned count, const std::function<void()>& work);

// Whether the folder open at fd lies on btrfs, which takes the creations and
// unlinks of one subvolume one at a time.
bool onBtrfs(int fd);

// Removes the item at path, a folder with all its contents; nullopt when
// it is gone.
std::optional<Failure> removeTree(const std::string& path);

// Copies source to destination, which must not exist yet; on failure what
// was created is removed again.
std::optional<Failure> copyTree(const std::string& source, const std::string& destination);

}  // namespace pf::fileManager::detail
