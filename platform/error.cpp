#include "ferry/platform/error.h"

namespace ferry::platform {

const char* ErrorCategoryName(ErrorCategory category) {
  switch (category) {
    case ErrorCategory::Java: return "java";
    case ErrorCategory::Network: return "network";
    case ErrorCategory::File: return "file";
    case ErrorCategory::Archive: return "archive";
    case ErrorCategory::Exception: return "exception";
  }
  return "unknown";
}

std::string Error::ToString() const {
  std::string out = std::string(ErrorCategoryName(category)) + " " + std::to_string(code) + ": " + text;
  if (rawCode != 0) out += " (raw " + std::to_string(rawCode) + ")";
  return out;
}

}  // namespace ferry::platform
