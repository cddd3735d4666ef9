#pragma once
// Composite text formatting for log lines and localised texts.
//
// A format text holds placeholders {index}, {index,alignment} or {index:format}; "{{" and "}}"
// stand for single braces. Numbers take custom patterns built from '0' (digit), '#' (optional
// digit), '.' (decimal point) and ',' (thousands groups), other characters are copied as they
// stand; also the standard "D<n>", "F<n>", "N<n>" and "G". Doubles are first taken to 15
// significant digits (floats to 7) and then rounded half away from zero, so 2.675 with "0.00"
// gives "2.68". Booleans print "True" / "False"; strings ignore the format.
//
// Formatting never fails: a placeholder with no value at its index, or one that does not parse,
// stays in the output as written, and a lone brace is kept as it is.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ferry::platform {

// One value for a placeholder. Holds a view of string arguments: build it for the call only.
class FormatArg {
 public:
  FormatArg(std::string_view s) : kind_(Kind::String), str_(s) {}  // NOLINT
  FormatArg(const char* s) : kind_(Kind::String), str_(s ? s : "") {}  // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::String), str_(s) {}  // NOLINT
  FormatArg(std::nullptr_t) : kind_(Kind::String) {}  // NOLINT
  FormatArg(bool b) : kind_(Kind::Bool), u_(b ? 1 : 0) {}  // NOLINT
  FormatArg(double d) : kind_(Kind::Double), d_(d) {}  // NOLINT
  FormatArg(float f) : kind_(Kind::Float), d_(f) {}  // NOLINT
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  FormatArg(T v) {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      i_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::UInt;
      u_ = static_cast<uint64_t>(v);
    }
  }

  // The value as text under a format ("" for the default form).
  void AppendTo(std::string& out, std::string_view format = {}) const;
  std::string ToString(std::string_view format = {}) const;

 private:
  enum class Kind : uint8_t { String, Bool, Int, UInt, Double, Float };
  Kind kind_ = Kind::String;
  std::string_view str_;
  union {
    int64_t i_;
    uint64_t u_;
    double d_ = 0;
  };
};

std::string Format(std::string_view format, std::span<const FormatArg> args);
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Never inlined: frame tasks format inside their loops, and clang 14 hoists the address of an
// argument list built on the task's stack out of such a loop, so that a resume reads the list its
// first run left on another stack (llvm-project issue 149604). Here the list lives in this frame.
template <class... Args>
  requires(std::is_constructible_v<FormatArg, const Args&> && ...)
[[gnu::noinline]] std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return Format(format, std::span<const FormatArg>());
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return Format(format, std::span<const FormatArg>(list));
  }
}

// One number under a pattern, e.g. FormatNumber(7.45, "00.0") == "07.5".
std::string FormatNumber(double value, std::string_view pattern);
std::string FormatNumber(int64_t value, std::string_view pattern);

// "True" or "False", the way booleans read in log lines and in the SDK's payloads.
const char* BoolText(bool value);

// text with every occurrence of from replaced, left to right; a replacement is not searched
// again, so to may contain from. An empty from changes nothing.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace ferry::platform
