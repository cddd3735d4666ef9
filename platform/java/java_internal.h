#pragma once
// Shared inner state of the bridge's .cpp files; not for other modules.

#include <jni.h>

#include <map>
#include <mutex>
#include <string>

#include "ferry/platform/java/java_call.h"

namespace ferry::platform::jni {

struct ClassEntry {
  std::string name;  // dotted
  GlobalRef cls;
  mutable std::mutex mutex;
  mutable std::map<std::string, jmethodID, std::less<>> methods;  // "s" / "i" + name + signature
};

// Calls method on target (a jclass for static calls, an object otherwise) with a parsed signature.
JavaResult<JavaValue> Invoke(JNIEnv* env, jclass cls, jobject target, bool isStatic, jmethodID id,
                             std::string_view signature, const std::vector<JavaArg>& args);
// Checks that args fit signature (count and kinds); fills the jvalues, making string locals.
JavaResult<void> FillArgs(JNIEnv* env, std::string_view signature, const std::vector<JavaArg>& args,
                          std::vector<jvalue>& out);
std::string Dotted(std::string_view className);
std::string Slashed(std::string_view className);

}  // namespace ferry::platform::jni

namespace ferry::platform::jni {
// Through the application class loader, cached by dotted name.
JavaResult<std::shared_ptr<const ClassEntry>> LookupClass(JNIEnv* env, std::string_view className);
}  // namespace ferry::platform::jni
