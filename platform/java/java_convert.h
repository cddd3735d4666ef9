#pragma once
// Conversions of C++ containers into Java maps and arrays, and back for String[]. Each returns a
// new object handle the caller owns. Every entry's temporaries are released as the loop goes, so
// maps and arrays of any size leave no local references behind; "put" is looked up once per map.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ferry/platform/java/java_call.h"
#include "ferry/platform/json.h"

namespace ferry::platform::jni {

// java.util.HashMap<String, String>, entries put in the container's order.
JavaResult<JavaObject> ToJavaHashMap(const std::map<std::string, std::string>& entries);
JavaResult<JavaObject> ToJavaHashMap(const std::vector<std::pair<std::string, std::string>>& entries);
// java.util.HashMap<Integer, String>.
JavaResult<JavaObject> ToJavaHashMap(const std::map<int32_t, std::string>& entries);
// java.util.HashMap<String, Object> from a JSON object; values as ToJavaObject makes them.
JavaResult<JavaObject> ToJavaHashMap(const Json& object);

// A generic value as a Java object: string -> String, boolean -> Boolean, integer -> Integer
// (Long when it does not fit 32 bits), other numbers -> Double, null -> null, object -> HashMap,
// array -> ArrayList.
JavaResult<JavaObject> ToJavaObject(const Json& value);

JavaResult<JavaObject> ToJavaStringArray(const std::vector<std::string>& items);
JavaResult<JavaObject> ToJavaStringArray(const JavaStringArray& items);  // nullopt -> null element
// An array of elementClass holding items (null handles -> null elements).
JavaResult<JavaObject> ToJavaObjectArray(const JavaClass& elementClass, const std::vector<JavaObject>& items);

// The strings of a String[] (null array -> empty).
JavaResult<JavaStringArray> FromJavaStringArray(const JavaObject& array);

}  // namespace ferry::platform::jni
