#pragma once
// Calls into Java by name and signature. A JavaClass or JavaObject is an owned handle (global
// reference) usable from any thread; each call runs in its own local frame, so nothing local
// outlives it, and a Java exception comes back as a JavaError with nothing left pending.
//
// A signature is given either as JNI text ("(Ljava/lang/String;Z)V") or built from the kinds:
// the arguments' types (JavaArg::Type) and the result's JavaType. Tables of Java methods can
// therefore hold (class, method name, argument kinds, result kind) and never spell JNI text.

#include <jni.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ferry/platform/java/java_error.h"
#include "ferry/platform/java/java_refs.h"

namespace ferry::platform::jni {

enum class JavaKind : uint8_t { Void, Boolean, Int, Long, Float, String, Object, StringArray };

// A Java type as it appears in a signature.
struct JavaType {
  JavaKind kind = JavaKind::Void;
  std::string descriptor = "V";

  static JavaType Void() { return {JavaKind::Void, "V"}; }
  static JavaType Boolean() { return {JavaKind::Boolean, "Z"}; }
  static JavaType Int() { return {JavaKind::Int, "I"}; }
  static JavaType Long() { return {JavaKind::Long, "J"}; }
  static JavaType Float() { return {JavaKind::Float, "F"}; }
  static JavaType String() { return {JavaKind::String, "Ljava/lang/String;"}; }
  static JavaType StringArray() { return {JavaKind::StringArray, "[Ljava/lang/String;"}; }
  // "java.util.HashMap" (dots or slashes).
  static JavaType Object(std::string_view className = "java.lang.Object");
  static JavaType ObjectArray(std::string_view elementClassName);
  static JavaType HashMap() { return Object("java.util.HashMap"); }
  // From a descriptor: "Z", "Ljava/lang/String;", "[Lcom/x/Bean;". Unsupported ones give nullopt.
  static std::optional<JavaType> FromDescriptor(std::string_view descriptor);

  bool operator==(const JavaType&) const = default;
};

std::string MakeSignature(const JavaType& result, const std::vector<JavaType>& params);

class JavaArg;
class JavaClass;
struct JavaValue;
using JavaStringArray = std::vector<std::optional<std::string>>;

// An object handle (one global reference); null by default.
class JavaObject {
 public:
  JavaObject() = default;
  // Takes a global reference to obj (local or global); obj itself stays the caller's.
  static JavaObject Wrap(JNIEnv* env, jobject obj);

  jobject get() const { return ref_.get(); }
  bool IsNull() const { return !ref_; }
  void Reset() { ref_.reset(); }

  JavaResult<JavaClass> GetClass() const;

  // Instance calls; see JavaClass::CallStatic. (JavaArg is not complete here, so the forms
  // without arguments are overloads rather than defaults.)
  JavaResult<JavaValue> Call(std::string_view method, std::string_view signature,
                             const std::vector<JavaArg>& args) const;
  JavaResult<JavaValue> Call(std::string_view method, std::string_view signature) const;
  JavaResult<JavaValue> Call(std::string_view method, const JavaType& result, const std::vector<JavaArg>& args) const;
  JavaResult<JavaValue> Call(std::string_view method, const JavaType& result) const;
  template <class R>
  JavaResult<R> Call(std::string_view method, const std::vector<JavaArg>& args) const;
  template <class R>
  JavaResult<R> Call(std::string_view method) const;

 private:
  GlobalRef ref_;
};

// One argument value with its Java type. String arguments may be null (a missing string).
class JavaArg {
 public:
  JavaArg(bool v) : kind_(JavaKind::Boolean), b_(v) {}      // NOLINT
  JavaArg(int32_t v) : kind_(JavaKind::Int), i_(v) {}       // NOLINT
  JavaArg(int64_t v) : kind_(JavaKind::Long), j_(v) {}      // NOLINT
  JavaArg(float v) : kind_(JavaKind::Float), f_(v) {}       // NOLINT
  JavaArg(double) = delete;  // Java double is not a supported argument; say float
  JavaArg(const char* s) : kind_(JavaKind::String), s_(s ? std::optional<std::string>(s) : std::nullopt) {}  // NOLINT
  JavaArg(std::string s) : kind_(JavaKind::String), s_(std::move(s)) {}                // NOLINT
  JavaArg(std::string_view s) : kind_(JavaKind::String), s_(std::string(s)) {}         // NOLINT
  JavaArg(std::optional<std::string> s) : kind_(JavaKind::String), s_(std::move(s)) {}  // NOLINT
  JavaArg(std::nullopt_t) : kind_(JavaKind::String) {}                                 // NOLINT
  // A text shared with the caller rather than copied (megabytes of JSON on their way to Java).
  JavaArg(std::shared_ptr<const std::string> s) : kind_(JavaKind::String), shared_(std::move(s)) {}  // NOLINT
  // An object passed as java.lang.Object unless As() names its declared type.
  JavaArg(JavaObject o) : kind_(JavaKind::Object), o_(std::move(o)), descriptor_("Ljava/lang/Object;") {}  // NOLINT
  // A class object (java.lang.Class).
  JavaArg(const JavaClass& c);  // NOLINT

  // A null object of the given declared type.
  static JavaArg Null(const JavaType& type);
  // The same value, declared as type in the signature: an object or array type, or for a string
  // java.lang.Object or java.lang.CharSequence.
  JavaArg As(const JavaType& type) const;

  JavaKind kind() const { return kind_; }
  JavaType Type() const;

  bool boolean() const { return b_; }
  int32_t int32() const { return i_; }
  int64_t int64() const { return j_; }
  float float32() const { return f_; }
  const std::optional<std::string>& string() const { return s_; }
  // The string argument's text, wherever it is held; null for a null String.
  const std::string* text() const { return shared_ ? shared_.get() : s_ ? &*s_ : nullptr; }
  const JavaObject& object() const { return o_; }

 private:
  JavaArg() = default;
  JavaKind kind_ = JavaKind::String;
  bool b_ = false;
  int32_t i_ = 0;
  int64_t j_ = 0;
  float f_ = 0;
  std::optional<std::string> s_;
  std::shared_ptr<const std::string> shared_;
  JavaObject o_;
  std::string descriptor_;
};

// A call's result. Void gives monostate; a String result may be null (nullopt); a null object
// is a null JavaObject; a null String[] is an empty array.
struct JavaValue {
  std::variant<std::monostate, bool, int32_t, int64_t, float, std::optional<std::string>, JavaObject,
               JavaStringArray>
      v;
};

template <class R>
constexpr bool kJavaResultType = std::is_void_v<R> || std::is_same_v<R, bool> || std::is_same_v<R, int32_t> ||
                                 std::is_same_v<R, int64_t> || std::is_same_v<R, float> ||
                                 std::is_same_v<R, std::optional<std::string>> ||
                                 std::is_same_v<R, JavaStringArray>;

template <class R>
JavaType JavaTypeOf() {
  static_assert(kJavaResultType<R>, "result type: void, bool, int32_t, int64_t, float, optional<string>, JavaStringArray");
  if constexpr (std::is_void_v<R>) return JavaType::Void();
  else if constexpr (std::is_same_v<R, bool>) return JavaType::Boolean();
  else if constexpr (std::is_same_v<R, int32_t>) return JavaType::Int();
  else if constexpr (std::is_same_v<R, int64_t>) return JavaType::Long();
  else if constexpr (std::is_same_v<R, float>) return JavaType::Float();
  else if constexpr (std::is_same_v<R, std::optional<std::string>>) return JavaType::String();
  else return JavaType::StringArray();
}

template <class R>
JavaResult<R> TypedResult(JavaResult<JavaValue> r) {
  if (!r) return r.error();
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::get<R>(std::move(r).value().v);
  }
}

struct ClassEntry;

// A class handle. Classes are looked up through the application class loader (see java_vm.h), so
// a lookup works from any thread; found classes are cached, failures are not (each lookup of a
// missing class tries again and reports ClassNotFoundException: IsClassNotFound()).
class JavaClass {
 public:
  JavaClass() = default;
  // "com.nimbo.NimboEnginePlugin" (dots or slashes).
  static JavaResult<JavaClass> Find(std::string_view className);

  bool IsNull() const { return !entry_; }
  void Reset() { entry_.reset(); }
  // Dotted name; empty for a null handle.
  const std::string& name() const;
  jclass get() const;
  // The java.lang.Class object as an object handle.
  JavaObject AsObject() const;

  JavaResult<JavaValue> CallStatic(std::string_view method, std::string_view signature,
                                   const std::vector<JavaArg>& args = {}) const;
  // The signature is built from the result type and the arguments' types.
  JavaResult<JavaValue> CallStatic(std::string_view method, const JavaType& result,
                                   const std::vector<JavaArg>& args = {}) const;
  template <class R>
  JavaResult<R> CallStatic(std::string_view method, const std::vector<JavaArg>& args = {}) const {
    return TypedResult<R>(CallStatic(method, JavaTypeOf<R>(), args));
  }

  // Constructors; without a signature it is built from the arguments' types.
  JavaResult<JavaObject> NewObject(const std::vector<JavaArg>& args = {}) const;
  JavaResult<JavaObject> NewObject(std::string_view signature, const std::vector<JavaArg>& args) const;

  // Method ids are looked up once per class, name and signature.
  JavaResult<jmethodID> MethodId(std::string_view method, std::string_view signature, bool isStatic) const;

 private:
  friend class JavaObject;
  explicit JavaClass(std::shared_ptr<const ClassEntry> e) : entry_(std::move(e)) {}
  std::shared_ptr<const ClassEntry> entry_;
};

template <class R>
JavaResult<R> JavaObject::Call(std::string_view method, const std::vector<JavaArg>& args) const {
  return TypedResult<R>(Call(method, JavaTypeOf<R>(), args));
}
template <class R>
JavaResult<R> JavaObject::Call(std::string_view method) const {
  return Call<R>(method, std::vector<JavaArg>{});
}
inline JavaResult<JavaValue> JavaObject::Call(std::string_view method, std::string_view signature) const {
  return Call(method, signature, std::vector<JavaArg>{});
}
inline JavaResult<JavaValue> JavaObject::Call(std::string_view method, const JavaType& result) const {
  return Call(method, result, std::vector<JavaArg>{});
}

}  // namespace ferry::platform::jni
