#pragma once
// Failures at the platform seam as values, and the result that carries one.
//
// An Error says what failed (the category), why in Ferry's own terms (a code, stable within its
// category), the library's own code when there is one (a CURLcode, an errno, libarchive's, a JNI
// return value; 0 when none), the HTTP status when an answer came, and a text for the log. Codes
// are append-only: their numbers reach logs and reports. The records the SDK and the launcher show
// their callers are built above these and stay where they are; nothing reads the text to decide
// what to do.
//
// Result<T, E> is a value or the error that prevented it. A layer may keep its own richer error
// type (the Java bridge's carries the exception's class) and turn it into an Error where the seam
// is crossed. FERRY_TRY passes a failed result's error on to the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ferry::platform {

enum class ErrorCategory : uint8_t {
  Java = 1,     // the Java bridge; codes are jni::JavaErrorKind
  Network = 2,  // transfers (NetworkCode); the raw code is a CURLcode
  File = 3,     // a file Ferry cannot use as it stands (FileCode); no raw code
  Archive = 4,  // zip archives (ArchiveCode); the raw code is libarchive's
  Storage = 5,  // the system refused a file operation (StorageCode); the raw code is the errno
  Parse = 6,    // a text that does not read as what it should be (ParseCode)
  Exception = 7,  // an exception caught where it may not pass (ExceptionCode); the text is its what()
};

enum class NetworkCode : int32_t {
  Transfer = 1,  // the transfer itself failed: no connection, a time-out, a broken body
  Status = 2,    // the server answered with a status that is not the resource
  Refused = 3,   // the answer came but is not what was asked for (a wrong range, a bad body)
  Stopped = 4,   // abandoned on purpose: a pause, a quit, a shutdown
};

enum class FileCode : int32_t {
  InUse = 1,    // another holder has it
  Damaged = 2,  // its content cannot be what it should be (longer than the whole file)
};

enum class ArchiveCode : int32_t {
  Damaged = 1,        // not a readable zip archive, or an entry that does not inflate
  WrongPassword = 2,  // the password (or its absence) does not open an encrypted entry
  Unsafe = 3,         // an entry or link that would land outside the target folder
  TooLarge = 4,       // unpacks past its listed or bounded size
  Missing = 5,        // no archive, no target or no callback was given
  Unpackable = 6,     // packing failed: a path that is not there, an archive that cannot be made
  Failed = 7,         // anything else: a callback that threw, no memory
};

enum class StorageCode : int32_t {
  Failed = 1,    // any other errno
  Full = 2,      // ENOSPC, EDQUOT, EFBIG: room (or a file-size limit) is what is missing
  Denied = 3,    // EACCES, EPERM, EROFS
  NotFound = 4,  // ENOENT, ENOTDIR
};

enum class ParseCode : int32_t {
  Syntax = 1,  // not well formed
  Value = 2,   // well formed, but a field is missing or of the wrong kind or range
};

enum class ExceptionCode : int32_t {
  Standard = 1,  // a std::exception
  Other = 2,     // anything else thrown
};

// "java", "network", "file", "archive", "storage", "parse", "exception".
const char* ErrorCategoryName(ErrorCategory category);

struct Error {
  ErrorCategory category = ErrorCategory::Java;
  int32_t code = 0;
  int64_t rawCode = 0;
  std::string text;
  int32_t httpStatus = 0;  // the answer's status; 0: no answer

  template <class Code>
  static Error Of(ErrorCategory category, Code code, std::string text, int64_t rawCode = 0) {
    return {category, static_cast<int32_t>(code), rawCode, std::move(text)};
  }
  // A storage failure coded from err: the text is what + ": " + strerror(err).
  static Error FromErrno(int err, std::string_view what);
  // The same with a text of the caller's own.
  static Error OfErrno(int err, std::string text);
  static StorageCode StorageCodeOf(int err);

  template <class Code>
  bool Is(ErrorCategory c, Code value) const {
    return category == c && code == static_cast<int32_t>(value);
  }
  // "java 1: java.lang.IllegalStateException: boom", with " (raw 7)" when there is a raw code and
  // " (status 404)" when an answer came.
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
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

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
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

// The failure's text, empty on success: for callers that keep only a text.
template <class E>
std::string FailureText(const Result<void, E>& result) {
  return result ? std::string() : result.error().text;
}

// Returns from the enclosing function (which returns a Result or an Error) with the error of the
// result expr when it failed. FERRY_TRY_ASSIGN(name, expr) also declares name with its value.
#define FERRY_TRY(expr)                                        \
  do {                                                         \
    if (auto ferry_try_ = (expr); !ferry_try_.ok()) {          \
      return std::move(ferry_try_).error();                    \
    }                                                          \
  } while (0)
#define FERRY_TRY_ASSIGN(name, expr)                           \
  auto name##_result_ = (expr);                                \
  if (!name##_result_.ok()) return std::move(name##_result_).error(); \
  auto name = std::move(name##_result_).value()

}  // namespace ferry::platform
