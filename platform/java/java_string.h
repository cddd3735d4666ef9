#pragma once
// Strings across JNI. The engine's strings are UTF-8; Java's are UTF-16. JNI's own "UTF" calls
// use modified UTF-8 (NUL and characters outside the BMP differ), so the bridge converts through
// UTF-16 itself. Invalid UTF-8 and unpaired surrogates become U+FFFD.

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>

namespace ferry::platform::jni {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A new local java.lang.String; nullopt gives null. Null also when Java is out of memory
// (the exception is left for the caller's check).
jstring NewJavaString(JNIEnv* env, const std::optional<std::string>& text);
jstring NewJavaString(JNIEnv* env, const std::string* text);  // null gives null
// The text of a Java string; null gives nullopt.
std::optional<std::string> ReadJavaString(JNIEnv* env, jstring s);

}  // namespace ferry::platform::jni
