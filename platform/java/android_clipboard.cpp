/*
 * Passes text to the engine's Java clipboard class and can attach that call to the application's
 * clipboard setter, whose hook returns nothing, so a Java error goes no further than a warning in
 * the log.
 */
#include "ferry/platform/java/android_clipboard.h"

#include "ferry/platform/application.h"
#include "ferry/platform/java/java_call.h"
#include "ferry/platform/java/java_vm.h"
#include "ferry/platform/log.h"

namespace ferry::platform::AndroidClipboard {

jni::JavaResult<void> SetText(const std::string& text) {
  if (!jni::Jvm::Available()) return jni::NoVmError();
  auto cls = jni::JavaClass::Find(kJavaClass);
  if (!cls) return cls.error();
  return cls->CallStatic<void>("setText", {text});
}

void InstallHook() {
  Application::SetClipboardHook([](const std::string& text) {
    if (auto r = SetText(text); !r) Log::Warning("[Clipboard] " + r.error().ToString());
  });
}

}  // namespace ferry::platform::AndroidClipboard
