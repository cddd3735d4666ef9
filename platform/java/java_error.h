#pragma once
// Failures of the Java bridge as values: a Java exception (cleared at once, never left pending),
// a missing VM, or a call the bridge cannot make as asked. The bridge keeps the exception's class
// for its callers; ToError gives the seam's Error.

#include <jni.h>

#include <optional>
#include <string>

#include "ferry/platform/error.h"

namespace ferry::platform::jni {

// The code of a Java error at the seam: append only.
enum class JavaErrorKind : int32_t {
  Exception = 1,  // the Java side threw; className and message are the exception's
  NoVm = 2,       // no Java VM in this process
  Usage = 3,      // arguments that do not fit the signature, an unsupported type, a null object
};

struct JavaError {
  JavaErrorKind kind = JavaErrorKind::Exception;
  std::string className;  // "java.lang.ClassNotFoundException"; empty unless kind is Exception
  std::string message;    // the exception's message ("" when it had none)

  // "java.lang.IllegalStateException: boom", or the message alone for bridge-side errors.
  std::string ToString() const;
  // A class that does not exist (lookup through a class loader or FindClass).
  bool IsClassNotFound() const;
  // A method or constructor with that name and signature does not exist.
  bool IsMethodNotFound() const;
  // Category Java, the kind as its code, ToString() as its text; no raw code.
  Error ToError() const;
};

// If an exception is pending on env, clears it and describes it.
std::optional<JavaError> TakeException(JNIEnv* env);

JavaError NoVmError();
JavaError UsageError(std::string message);

// A value or the JavaError that prevented it.
template <class T>
using JavaResult = Result<T, JavaError>;

}  // namespace ferry::platform::jni
