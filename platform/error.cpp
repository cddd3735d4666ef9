/*
 * Turns system error numbers into storage errors, and errors of every category into one log line.
 * FromErrno only composes the text and hands over to OfErrno, which picks the code through
 * StorageCodeOf, so both share one mapping.
 */
#include "ferry/platform/error.h"

#include <cerrno>
#include <cstring>

namespace ferry::platform {

const char* ErrorCategoryName(ErrorCategory category) {
  switch (category) {
    case ErrorCategory::Java: return "java";
    case ErrorCategory::Network: return "network";
    case ErrorCategory::File: return "file";
    case ErrorCategory::Archive: return "archive";
    case ErrorCategory::Storage: return "storage";
    case ErrorCategory::Parse: return "parse";
    case ErrorCategory::Exception: return "exception";
  }
  // Reached by a value outside the enumerators, such as a cast 0; with no default above, compilers
  // can warn about an unnamed new category.
  return "unknown";
}

StorageCode Error::StorageCodeOf(int err) {
  switch (err) {
    // EFBIG: the file may grow no further (a file-size limit), which room elsewhere cannot mend
    // either, but the player's remedy is the same: free storage.
    case ENOSPC: case EDQUOT: case EFBIG: return StorageCode::Full;
    case EACCES: case EPERM: case EROFS: return StorageCode::Denied;
    case ENOENT: case ENOTDIR: return StorageCode::NotFound;
    default: return StorageCode::Failed;
  }
}

Error Error::FromErrno(int err, std::string_view what) {
  std::string text(what);
  text += ": ";
  text += std::strerror(err);
  return OfErrno(err, std::move(text));
}

Error Error::OfErrno(int err, std::string text) {
  // Keeps err as the raw code, since the mapping merges several: EACCES and EROFS both become
  // Denied.
  return Of(ErrorCategory::Storage, StorageCodeOf(err), std::move(text), err);
}

std::string Error::ToString() const {
  // On Linux, FromErrno(ENOENT, "open a") reads "storage 4: open a: No such file or directory (raw
  // 2)".
  std::string out = std::string(ErrorCategoryName(category)) + " " + std::to_string(code) + ": " + text;
  if (rawCode != 0) out += " (raw " + std::to_string(rawCode) + ")";
  if (httpStatus != 0) out += " (status " + std::to_string(httpStatus) + ")";
  return out;
}

}  // namespace ferry::platform
