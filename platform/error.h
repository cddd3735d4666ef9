#pragma once
// Failures at the platform seam as values, and the result that carries one.
//
// An Error says what failed (the category), why in Ferry's own terms (a code, stable within its
// category), the library's own code when there is one (a CURLcode, an errno, a JNI return value;
// 0 when none), and a text for the log. Codes are append-only: their numbers reach logs and
// reports. The records the SDK and the launcher show their callers are built above these and stay
// where they are; nothing reads the text to decide what to do.
//
// Result<T, E> is a value or the error that prevented it. A layer may keep its own richer error
// type (the Java bridge's carries the exception's class) and turn it into an Error where the seam
// is crossed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ferry::platform {

enum class ErrorCategory : uint8_t {
  Java = 1,     // the Java bridge; codes are jni::JavaErrorKind
  Network = 2,  // transfers; the raw code is a CURLcode
  File = 3,     // the data folder; the raw code is an errno
  Archive = 4,  // zip reading; the raw code is libarchive's
  Exception = 5,  // an exception caught where it may not pass (a worker's function); text: its what()
};

// "java", "network", "file", "archive", "exception".
const char* ErrorCategoryName(ErrorCategory category);

struct Error {
  ErrorCategory category = ErrorCategory::Java;
  int32_t code = 0;
  int64_t rawCode = 0;
  std::string text;

  // "java 1: java.lang.IllegalStateException: boom", with " (raw 7)" when there is a raw code.
  std::string ToString() const;
  bool operator==(const Error&) const = default;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}    // NOLINT
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}    // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace ferry::platform
