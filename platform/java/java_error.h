#pragma once
// Failures of the Java bridge as values: a Java exception (cleared at once, never left pending),
// a missing VM, or a call the bridge cannot make as asked.

#include <jni.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ferry::platform::jni {

enum class JavaErrorKind {
  Exception,  // the Java side threw; className and message are the exception's
  NoVm,       // no Java VM in this process
  Usage,      // arguments that do not fit the signature, an unsupported type, a null object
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
};

// If an exception is pending on env, clears it and describes it.
std::optional<JavaError> TakeException(JNIEnv* env);

JavaError NoVmError();
JavaError UsageError(std::string message);

// A value or the JavaError that prevented it.
template <class T>
class [[nodiscard]] JavaResult {
 public:
  JavaResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}         // NOLINT
  JavaResult(JavaError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const JavaError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, JavaError> v_;
};

template <>
class [[nodiscard]] JavaResult<void> {
 public:
  JavaResult() = default;
  JavaResult(JavaError error) : error_(std::move(error)) {}  // NOLINT
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const JavaError& error() const { return *error_; }

 private:
  std::optional<JavaError> error_;
};

}  // namespace ferry::platform::jni
