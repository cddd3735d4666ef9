/*
 * Turns Java exceptions into plain JavaError values and classifies them by class name.
 * TakeException clears the pending exception, then asks the throwable for its class name and
 * message through StringCall. A failure while describing the exception only leaves a default in
 * place.
 */
#include "ferry/platform/java/java_error.h"

#include "ferry/platform/java/java_refs.h"
#include "ferry/platform/java/java_string.h"

namespace ferry::platform::jni {

std::string JavaError::ToString() const {
  if (kind != JavaErrorKind::Exception || className.empty()) return message;
  return message.empty() ? className : className + ": " + message;
}

bool JavaError::IsClassNotFound() const {
  // Names are compared exactly, so a subclass of either does not match.
  return kind == JavaErrorKind::Exception &&
         (className == "java.lang.ClassNotFoundException" || className == "java.lang.NoClassDefFoundError");
}

bool JavaError::IsMethodNotFound() const {
  return kind == JavaErrorKind::Exception && className == "java.lang.NoSuchMethodError";
}

Error JavaError::ToError() const {
  return {ErrorCategory::Java, static_cast<int32_t>(kind), 0, ToString()};
}

JavaError NoVmError() { return {JavaErrorKind::NoVm, "", "no Java VM"}; }
JavaError UsageError(std::string message) { return {JavaErrorKind::Usage, "", std::move(message)}; }

namespace {
// Calls a no-argument String method; any exception it raises is swallowed.
std::optional<std::string> StringCall(JNIEnv* env, jobject target, const char* cls, const char* method) {
  // FindClass resolves java.lang classes on any attached thread, without the application class
  // loader.
  LocalRef<jclass> c(env, env->FindClass(cls));
  if (!c) {
    env->ExceptionClear();
    return std::nullopt;
  }
  jmethodID id = env->GetMethodID(c.get(), method, "()Ljava/lang/String;");
  if (!id) {
    env->ExceptionClear();
    return std::nullopt;
  }
  LocalRef<jstring> s(env, static_cast<jstring>(env->CallObjectMethod(target, id)));
  // An exception class can override getMessage, so the call may itself throw.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return std::nullopt;
  }
  return ReadJavaString(env, s.get());
}
}  // namespace

std::optional<JavaError> TakeException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return std::nullopt;
  LocalRef<jthrowable> t(env, env->ExceptionOccurred());
  // JNI permits few calls while an exception is pending, so this must come before the frame and
  // the lookups below.
  env->ExceptionClear();
  // This class name stands if getName fails; a null message leaves the text empty.
  JavaError e{JavaErrorKind::Exception, "java.lang.Throwable", ""};
  LocalFrame frame(env, 8);
  LocalRef<jclass> cls(env, env->GetObjectClass(t.get()));
  if (auto name = StringCall(env, cls.get(), "java/lang/Class", "getName")) e.className = *name;
  if (auto msg = StringCall(env, t.get(), "java/lang/Throwable", "getMessage")) e.message = *msg;
  return e;
}

}  // namespace ferry::platform::jni
