/*
 * Turns raw file bytes into UTF-8. DecodeText compares the start of the bytes with the known
 * marks, cuts the matching one off and hands the rest to the UTF-16 or UTF-32 loop, which builds
 * code points and passes them to AppendUtf8. Malformed UTF-16 or UTF-32 does not fail: bad values
 * and leftover bytes come out as U+FFFD. UTF-8 input, marked or not, is copied without being
 * checked.
 */
#include "ferry/util/file_system/text_encoding.h"

namespace Framework::Adapter::FileSystem {
namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form; replacing them first keeps the last
  // branch within four bytes.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

uint8_t At(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

std::string FromUtf16(std::string_view b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? (At(b, i) << 8 | At(b, i + 1)) : (At(b, i + 1) << 8 | At(b, i));
  };
  size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    // The bound i + 3 guarantees a whole second unit, so unit(i + 2) cannot read past the end.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
        // then skips the low half.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  if (i < b.size()) AppendUtf8(out, 0xFFFD);  // odd trailing byte
  return out;
}

std::string FromUtf32(std::string_view b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  for (; i + 3 < b.size(); i += 4) {
    // The top byte is widened before the shift, because a byte promoted to int could overflow when
    // shifted by 24.
    uint32_t cp = bigEndian ? (uint32_t{At(b, i)} << 24 | At(b, i + 1) << 16 | At(b, i + 2) << 8 | At(b, i + 3))
                            : (uint32_t{At(b, i + 3)} << 24 | At(b, i + 2) << 16 | At(b, i + 1) << 8 | At(b, i));
    AppendUtf8(out, cp);
  }
  // One to three leftover bytes yield a single U+FFFD.
  if (i < b.size()) AppendUtf8(out, 0xFFFD);
  return out;
}

bool StartsWith(std::string_view b, std::initializer_list<uint8_t> bom) {
  if (b.size() < bom.size()) return false;
  size_t i = 0;
  for (uint8_t c : bom)
    if (At(b, i++) != c) return false;
  return true;
}

}  // namespace

std::string DecodeText(std::string_view b) {
  // UTF-32 LE first: its mark begins with the UTF-16 LE mark.
  if (StartsWith(b, {0xFF, 0xFE, 0x00, 0x00})) return FromUtf32(b.substr(4), false);
  if (StartsWith(b, {0x00, 0x00, 0xFE, 0xFF})) return FromUtf32(b.substr(4), true);
  if (StartsWith(b, {0xEF, 0xBB, 0xBF})) return std::string(b.substr(3));
  if (StartsWith(b, {0xFF, 0xFE})) return FromUtf16(b.substr(2), false);
  if (StartsWith(b, {0xFE, 0xFF})) return FromUtf16(b.substr(2), true);
  return std::string(b);
}

}  // namespace Framework::Adapter::FileSystem
