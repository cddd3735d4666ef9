/*
 * Formats values by turning numbers into decimal digit strings first, so that rounding and layout
 * work on decimal digits and not on binary floating point. Format scans the text once and
 * ParseItem reads each placeholder; FormatArg::AppendTo then chooses a path by the argument's
 * kind. Under a format, a number becomes a Decimal, the format becomes a Pattern (StandardPattern
 * for letter forms, ParsePattern for the rest), and Render joins the two. Without one, integers go
 * through std::to_string and floating-point values through Shortest. No state is kept between
 * calls.
 */
#include "ferry/platform/format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace ferry::platform {

namespace {

// A number as decimal digits: value = 0.d1d2d3... x 10^intLen, digits without leading or
// trailing zeros (empty for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  // Position of the decimal point relative to the digits, not their count: 100 is "1" with intLen
  // 3, and 0.05 is "5" with intLen -1.
  int intLen = 0;
};

// Restores the digit rule after a change. Dropping a leading zero moves the point, so intLen falls
// with it ("007" with 3 becomes "7" with 1); dropping trailing zeros leaves intLen alone.
void Trim(Decimal& d) {
  size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.digits.clear();
    d.intLen = 0;
    return;
  }
  d.digits.erase(0, lead);
  d.intLen -= static_cast<int>(lead);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

Decimal FromUnsigned(uint64_t v, bool negative) {
  Decimal d;
  d.negative = negative;
  d.digits = std::to_string(v);
  d.intLen = static_cast<int>(d.digits.size());
  Trim(d);
  return d;
}

Decimal FromInt(int64_t v) {
  // Negating in unsigned arithmetic keeps INT64_MIN defined; its magnitude, 2^63, does not fit in
  // int64_t.
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return FromUnsigned(magnitude, v < 0);
}

// Scientific text "d.ddde[+-]x" to digits and exponent.
Decimal FromScientific(const char* text, bool negative) {
  Decimal d;
  d.negative = negative;
  const char* p = text;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') d.digits.push_back(*p);
  // The text has one digit before its point, hence the + 1: "1.2345e+02" gives "12345" with intLen
  // 3, which is 123.45.
  d.intLen = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
  Trim(d);
  return d;
}

// The value cut to `significant` digits, the way pattern formatting sees it.
Decimal FromFloating(double v, int significant) {
  char buf[64];
  // snprintf rounds to the significant digits here, which removes binary noise before RoundTo sees
  // the value: 2.675 is stored slightly below that, yet arrives as "2675".
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(v));
  return FromScientific(buf, std::signbit(v));
}

// Keeps at most `decimals` digits after the point, rounding half away from zero.
void RoundTo(Decimal& d, int decimals) {
  // Count of digits that survive. Zero is still a rounding case: 0.05 to one decimal keeps no
  // digit, but its '5' carries up to 0.1.
  const int keep = d.intLen + decimals;
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The first dropped place is a zero in front of the digits, so the value is under half a unit
  // and becomes zero (0.004 to one decimal).
  if (keep < 0) {
    d.digits.clear();
    Trim(d);
    return;
  }
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    for (; i >= 0 && d.digits[static_cast<size_t>(i)] == '9'; --i) d.digits[static_cast<size_t>(i)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      // The carry ran through every kept digit: 9.99 to one decimal turns "99" into "00", then
      // "100" with intLen 2, which Trim reduces to "1", meaning 10.
      d.digits.insert(d.digits.begin(), '1');
      ++d.intLen;
    }
  }
  Trim(d);
}

struct Pattern {
  std::string prefix, suffix;
  int minInt = 0;
  int minDec = 0;
  int maxDec = 0;
  bool grouping = false;
  bool hasDigits = false;
};

// Splits a custom pattern into literal prefix, digit section and literal suffix. "#,##0.0#" gives
// minInt 1, grouping, minDec 1 and maxDec 2.
Pattern ParsePattern(std::string_view f) {
  Pattern p;
  auto isPat = [](char c) { return c == '0' || c == '#' || c == '.' || c == ','; };
  size_t begin = 0;
  while (begin < f.size() && !isPat(f[begin])) ++begin;
  size_t end = begin;
  bool inDecimals = false, comma = false;
  int intDigits = 0, decPos = 0;
  for (; end < f.size() && isPat(f[end]); ++end) {
    const char c = f[end];
    if (c == '.') {
      // A second point ends the digit section and starts the suffix.
      if (inDecimals) break;
      inDecimals = true;
    } else if (c == ',') {
      // A comma only turns grouping on once another integer digit follows it, so it needs digit
      // places on both sides: "0," does not group.
      comma = !inDecimals && intDigits > 0;
    } else if (inDecimals) {
      ++decPos;
      // The last '0' sets the minimum, so a '#' before it counts as required too: "0.#0" always
      // shows two decimals.
      if (c == '0') p.minDec = decPos;
    } else {
      // Minimum integer digits run from the first '0' to the point.
      if (comma) p.grouping = true;
      if (c == '0' && p.minInt == 0) p.minInt = 1;
      else if (p.minInt > 0) ++p.minInt;
      ++intDigits;
    }
  }
  p.maxDec = decPos;
  p.hasDigits = intDigits > 0 || decPos > 0;
  p.prefix = f.substr(0, begin);
  p.suffix = f.substr(end);
  return p;
}

// Takes the Decimal by value because rounding changes it. Rounding must come before the integer
// part is built, since a carry can lengthen it.
std::string Render(Decimal d, const Pattern& p) {
  if (!p.hasDigits) return p.prefix + p.suffix;
  RoundTo(d, p.maxDec);
  std::string intPart;
  // Places beyond the stored digits are zeros that Trim removed, so "1" with intLen 3 prints as
  // 100. With intLen at or below 0 the part stays empty, and "#.##" shows 0.5 as ".5".
  for (int i = 0; i < d.intLen; ++i)
    intPart.push_back(i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0');
  if (static_cast<int>(intPart.size()) < p.minInt) intPart.insert(0, p.minInt - intPart.size(), '0');
  if (p.grouping) {
    // Runs from the right so that earlier insertions do not shift later ones: 1234567 gets its
    // commas at 4, then at 1. Padding zeros are grouped as well.
    for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3) intPart.insert(static_cast<size_t>(i), 1, ',');
  }
  std::string decPart;
  for (int i = 0; i < p.maxDec; ++i) {
    // Negative while still in the zeros between the point and the first digit, as for the first
    // decimal of 0.05.
    const int at = d.intLen + i;
    decPart.push_back(at >= 0 && at < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(at)] : '0');
  }
  while (static_cast<int>(decPart.size()) > p.minDec && decPart.back() == '0') decPart.pop_back();

  std::string out = p.prefix;
  // Checked after rounding, so -0.001 under "0.00" prints "0.00" without a sign. The sign follows
  // the prefix: -5 under "$0" is "$-5".
  if (d.negative && !d.digits.empty()) out.push_back('-');
  out += intPart;
  if (!decPart.empty()) out += '.' + decPart;
  out += p.suffix;
  return out;
}

// "F2", "N0", "D5", "G": a letter and up to two digits.
std::optional<Pattern> StandardPattern(std::string_view f, bool integral) {
  if (f.empty() || f.size() > 3 || !std::isalpha(static_cast<unsigned char>(f[0]))) return std::nullopt;
  // -1 means no precision was given, which is different from an explicit 0: "F" shows two
  // decimals, "F0" none.
  int precision = -1;
  if (f.size() > 1) {
    precision = 0;
    for (char c : f.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      precision = precision * 10 + (c - '0');
    }
  }
  Pattern p;
  p.hasDigits = true;
  switch (f[0]) {
    case 'D': case 'd':
      if (!integral) return std::nullopt;
      p.minInt = precision < 0 ? 1 : precision;
      return p;
    case 'N': case 'n':
      p.grouping = true;
      [[fallthrough]];
    case 'F': case 'f':
      p.minInt = 1;
      p.minDec = p.maxDec = precision < 0 ? 2 : precision;
      return p;
    default:
      return std::nullopt;
  }
}

// Decides by shape alone, so a letter with up to two digits is never read as a custom pattern,
// even when StandardPattern does not know the letter.
bool IsStandard(std::string_view f) {
  return !f.empty() && f.size() <= 3 && std::isalpha(static_cast<unsigned char>(f[0])) &&
         f.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// Shortest text that reads back to the same value; exponent form below 1e-4 and from 1e15
// (1e7 for floats) on.
template <class F>
std::string Shortest(F v) {
  constexpr int kFixedBelow = sizeof(F) == sizeof(float) ? 7 : 15;
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  // to_chars writes no terminator; the size passed leaves one byte for the one added below, which
  // FromScientific needs.
  auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific);
  *res.ptr = '\0';
  Decimal d = FromScientific(buf, std::signbit(v));
  // Covers negative zero too, which prints without its sign.
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const int exp = d.intLen - 1;
  if (exp >= kFixedBelow || exp < -4) {
    out += d.digits[0];
    if (d.digits.size() > 1) out += '.' + d.digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + e;
  }
  Pattern p;
  p.hasDigits = true;
  p.minInt = 1;
  // Just enough decimals for all digits: 123.45 gives 5 - 3 = 2. For 100 it is -2, which makes
  // RoundTo keep exactly the one stored digit and Render add no decimals.
  p.maxDec = static_cast<int>(d.digits.size()) - d.intLen;
  return Render(d, p);
}

// plain is the unformatted text, used when the format looks standard but has no pattern here.
void AppendInteger(std::string& out, const Decimal& d, std::string_view format, std::string plain) {
  if (!IsStandard(format)) {
    out += Render(d, ParsePattern(format));
  } else if (auto p = StandardPattern(format, true)) {
    out += Render(d, *p);
  } else {
    out += plain;
  }
}

// Reads "{index[,alignment][:format]}" at text[at] == '{'. Returns the position after it.
struct Item {
  size_t index = 0;
  // Minimum width in code points; negative aligns to the left.
  int alignment = 0;
  // A view into the format text, valid only as long as that text is.
  std::string_view format;
  size_t end = 0;
};

std::optional<Item> ParseItem(std::string_view text, size_t at) {
  // Stopping at this bound keeps the accumulation from overflowing and lets the width fit an int.
  constexpr size_t kLimit = 1'000'000;
  Item item;
  size_t i = at + 1;
  auto skipBlanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  auto number = [&](size_t& value) {
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<size_t>(text[i] - '0');
      if (value >= kLimit) return false;
    }
    // False when no digit was read, so "{}" and "{ 0}" are not placeholders.
    return i > start;
  };
  if (!number(item.index)) return std::nullopt;
  skipBlanks();
  if (i < text.size() && text[i] == ',') {
    ++i;
    skipBlanks();
    bool left = false;
    if (i < text.size() && text[i] == '-') {
      left = true;
      ++i;
    }
    size_t width = 0;
    if (!number(width)) return std::nullopt;
    item.alignment = left ? -static_cast<int>(width) : static_cast<int>(width);
    skipBlanks();
  }
  if (i < text.size() && text[i] == ':') {
    const size_t start = ++i;
    while (i < text.size() && text[i] != '}' && text[i] != '{') ++i;
    item.format = text.substr(start, i - start);
  }
  if (i >= text.size() || text[i] != '}') return std::nullopt;
  item.end = i + 1;
  return item;
}

// Counts UTF-8 bytes that are not continuation bytes (10xxxxxx), so a two-byte "é" takes one
// column of the alignment width.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

void FormatArg::AppendTo(std::string& out, std::string_view format) const {
  switch (kind_) {
    case Kind::String: out += str_; return;
    case Kind::Bool: out += BoolText(u_ != 0); return;
    case Kind::Int:
      if (format.empty()) out += std::to_string(i_);
      else AppendInteger(out, FromInt(i_), format, std::to_string(i_));
      return;
    case Kind::UInt:
      if (format.empty()) out += std::to_string(u_);
      else AppendInteger(out, FromUnsigned(u_, false), format, std::to_string(u_));
      return;
    case Kind::Double:
    case Kind::Float: {
      const bool single = kind_ == Kind::Float;
      auto shortest = [&] {
        // Narrowing back to float recovers the original value, so 0.1f prints "0.1" and not the
        // digits of its double form.
        return single ? Shortest(static_cast<float>(d_)) : Shortest(d_);
      };
      // Infinity and NaN skip the format because their printf text has no digits for
      // FromScientific to read.
      if (format.empty() || !std::isfinite(d_)) {
        out += shortest();
        return;
      }
      const Decimal d = FromFloating(d_, single ? 7 : 15);
      if (IsStandard(format)) {
        if (auto p = StandardPattern(format, false)) out += Render(d, *p);
        else out += shortest();
        return;
      }
      out += Render(d, ParsePattern(format));
      return;
    }
  }
}

std::string FormatArg::ToString(std::string_view format) const {
  std::string s;
  AppendTo(s, format);
  return s;
}

std::string Format(std::string_view text, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(text.size() + 16 * args.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Doubled braces are tested before placeholders, so "{{0}}" gives the literal "{0}".
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out.push_back(c);
      i += 2;
      continue;
    }
    if (c == '{') {
      auto item = ParseItem(text, i);
      if (item && item->index < args.size()) {
        std::string value = args[item->index].ToString(item->format);
        const size_t width = static_cast<size_t>(std::abs(item->alignment));
        const size_t len = CodePoints(value);
        if (len < width) {
          if (item->alignment > 0) value.insert(0, width - len, ' ');
          else value.append(width - len, ' ');
        }
        // The value goes straight to the output and is not scanned, so braces inside an argument
        // stay literal. A value wider than the alignment is not cut.
        out += value;
        i = item->end;
        continue;
      }
      if (item) {  // no value at that index: keep the placeholder as written
        out.append(text.substr(i, item->end - i));
        i = item->end;
        continue;
      }
    }
    // For an unparsed '{' only the brace is copied and scanning goes on right behind it, so in "{x
    // {0}" the inner placeholder is still filled.
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

std::string FormatNumber(double value, std::string_view pattern) { return FormatArg(value).ToString(pattern); }

std::string FormatNumber(int64_t value, std::string_view pattern) { return FormatArg(value).ToString(pattern); }

const char* BoolText(bool value) { return value ? "True" : "False"; }

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty search text matches at every position, so the loop below would never end.
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace ferry::platform
