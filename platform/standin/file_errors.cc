#include "platform/standin/file_errors.h"

#include <cerrno>

namespace standin {
namespace {

constexpr long kNoSuchFileError = 4;
constexpr long kReadUnknownError = 256;
constexpr long kReadNoPermissionError = 257;
constexpr long kReadNoSuchFileError = 260;
constexpr long kWriteUnknownError = 512;
constexpr long kWriteNoPermissionError = 513;
constexpr long kWriteFileExistsError = 516;
constexpr long kWriteOutOfSpaceError = 640;
constexpr long kWriteVolumeReadOnlyError = 642;

}  // namespace

long readErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return kReadNoSuchFileError;
    case EACCES:
    case EPERM:
      return kReadNoPermissionError;
    default:
      return kReadUnknownError;
  }
}

long writeErrorCode(int err) {
  switch (err) {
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

}  // namespace standin
