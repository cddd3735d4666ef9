// Entry point of the engine's native library when the Android app loads it. Shared-library builds
// must keep this object (whole-archive or as a source of the library).
#include <jni.h>

#include "ferry/platform/java/java_vm.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  return ferry::platform::jni::Jvm::OnLoad(vm);
}
