#pragma once
// The system clipboard on Android, set through the engine's Java class
// "com.ferry.engine.AndroidClipboard" (static setText(String) -> void), which the Android host
// ships, backed by its activity's ClipboardManager (docs/android.md). A desktop has the class only
// when a test double provides it. Main thread.

#include <string>

#include "ferry/platform/java/java_error.h"

namespace ferry::platform::AndroidClipboard {

inline constexpr const char* kJavaClass = "com.ferry.engine.AndroidClipboard";

jni::JavaResult<void> SetText(const std::string& text);
// Makes Application::SetClipboard hand its text to SetText as well; a failure is logged as a
// warning and leaves the in-process copy. Jvm::OnLoad installs it on Android.
void InstallHook();

}  // namespace ferry::platform::AndroidClipboard
