/*
 * Forwards permission queries and requests to static Java methods. Each call looks the class up
 * anew and returns the first failure as a value: no VM, then class not found, then an error from
 * the call itself.
 */
#include "ferry/platform/java/android_permission.h"

#include "ferry/platform/java/java_call.h"
#include "ferry/platform/java/java_vm.h"

namespace ferry::platform::Permission {

jni::JavaResult<bool> HasUserAuthorizedPermission(const std::string& permission) {
  if (!jni::Jvm::Available()) return jni::NoVmError();
  auto cls = jni::JavaClass::Find(kJavaClass);
  if (!cls) return cls.error();
  return cls->CallStatic<bool>("hasUserAuthorizedPermission", {permission});
}

jni::JavaResult<void> RequestUserPermission(const std::string& permission) {
  if (!jni::Jvm::Available()) return jni::NoVmError();
  auto cls = jni::JavaClass::Find(kJavaClass);
  if (!cls) return cls.error();
  return cls->CallStatic<void>("requestUserPermission", {permission});
}

}  // namespace ferry::platform::Permission
