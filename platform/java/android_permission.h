#pragma once
// Android run-time permissions, asked of the engine's Java class "com.ferry.engine.AndroidPermissions"
// (static hasUserAuthorizedPermission(String) -> boolean, requestUserPermission(String) -> void).
// The Android host ships that class, backed by its activity; a desktop has it only when a test
// double or a host provides it, and otherwise every call fails as a value (no VM, class not found).
// Main thread.

#include <string>

#include "ferry/platform/java/java_error.h"

namespace ferry::platform::Permission {

inline constexpr const char* kJavaClass = "com.ferry.engine.AndroidPermissions";

jni::JavaResult<bool> HasUserAuthorizedPermission(const std::string& permission);
// Shows the system's request; the answer is not waited for (ask again later).
jni::JavaResult<void> RequestUserPermission(const std::string& permission);

}  // namespace ferry::platform::Permission
