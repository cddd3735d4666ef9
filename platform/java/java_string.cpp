#include "ferry/platform/java/java_string.h"

#include <vector>

namespace ferry::platform::jni {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One character of UTF-8 at in[i]: its length, or 0 when the bytes there are not a character
// (cut short, overlong, a surrogate, past U+10FFFF).
size_t DecodeUtf8(std::string_view in, size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(in[i]);
  size_t len;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    c = b & 0x1F, len = 2;
  } else if ((b & 0xF0) == 0xE0) {
    c = b & 0x0F, len = 3;
  } else if ((b & 0xF8) == 0xF0) {
    c = b & 0x07, len = 4;
  } else {
    return 0;
  }
  if (i + len > in.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(in[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

// True when the text reads the same as the VM's modified UTF-8: well formed, no NUL (written as
// two bytes there) and nothing past U+FFFF (written as two surrogates there).
bool SameInModifiedUtf8(std::string_view in) {
  for (size_t i = 0; i < in.size();) {
    char32_t c;
    size_t len = DecodeUtf8(in, i, c);
    if (len == 0 || len == 4 || c == 0) return false;
    i += len;
  }
  return true;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    size_t len = DecodeUtf8(in, i, c);
    if (len == 0) {
      out += static_cast<char16_t>(kReplacement);
      ++i;  // resynchronise on the next byte
      while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

jstring NewJavaString(JNIEnv* env, const std::optional<std::string>& text) {
  return NewJavaString(env, text ? &*text : nullptr);
}

jstring NewJavaString(JNIEnv* env, const std::string* text) {
  if (!text) return nullptr;
  // Most texts pass to the VM as they are; a UTF-16 copy of a large one (the server's whole
  // configuration in an analytics event) would take twice its size.
  if (SameInModifiedUtf8(*text)) return env->NewStringUTF(text->c_str());
  std::u16string u = Utf8ToUtf16(*text);
  return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

std::optional<std::string> ReadJavaString(JNIEnv* env, jstring s) {
  if (!s) return std::nullopt;
  jsize n = env->GetStringLength(s);
  std::u16string u(static_cast<size_t>(n), u'\0');
  if (n > 0) env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(u.data()));
  return Utf16ToUtf8(u);
}

}  // namespace ferry::platform::jni
