// What the file manager's copy and removal share: the error codes they
// report with, and the two tree walks.
#pragma once

#include <sys/types.h>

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

// Removes the item at path, a folder with all its contents; nullopt when
// it is gone.
std::optional<Failure> removeTree(const std::string& path);

// Copies source to destination, which must not exist yet; on failure what
// was created is removed again.
std::optional<Failure> copyTree(const std::string& source, const std::string& destination);

}  // namespace pf::fileManager::detail
