/*
 * Builds Java maps, lists and arrays from C++ strings, JSON values and object handles, and reads a
 * String[] back. The builders share one shape: get the thread's environment, open a local frame,
 * fill a Java container entry by entry, and wrap it in a global reference before the frame ends.
 * String-valued maps go through StringValuedMap and JSON through the recursive JsonToLocal; both
 * rely on NewMap and Put. A Java exception becomes the returned error, and the half-filled
 * container is dropped.
 */
#include "ferry/platform/java/java_convert.h"

#include <limits>

#include "ferry/platform/java/java_internal.h"
#include "ferry/platform/java/java_string.h"
#include "ferry/platform/java/java_vm.h"

namespace ferry::platform::jni {
namespace {

// A map under construction. It holds a local reference, so it can only be moved and must stay on
// env's thread. put stays valid while map lives, because an instance keeps its class loaded.
struct MapMaker {
  JNIEnv* env;
  LocalRef<jobject> map;
  jmethodID put = nullptr;
};

JavaResult<MapMaker> NewMap(JNIEnv* env) {
  auto cls = JavaClass::Find("java.util.HashMap");
  if (!cls) return cls.error();
  auto ctor = cls->MethodId("<init>", "()V", false);
  if (!ctor) return ctor.error();
  auto put = cls->MethodId("put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;", false);
  if (!put) return put.error();
  MapMaker m{env, LocalRef<jobject>(env, env->NewObject(cls->get(), *ctor)), *put};
  if (auto e = TakeException(env)) return *e;
  return m;
}

// Puts key and value (both consumed) into the map; the previous value is dropped at once.
JavaResult<void> Put(MapMaker& m, LocalRef<jobject> key, LocalRef<jobject> value) {
  if (auto e = TakeException(m.env)) return *e;  // making key or value failed
  LocalRef<jobject> previous(m.env, m.env->CallObjectMethod(m.map.get(), m.put, key.get(), value.get()));
  if (auto e = TakeException(m.env)) return *e;
  return {};
}

LocalRef<jobject> Str(JNIEnv* env, const std::string& s) { return LocalRef<jobject>(env, NewJavaString(env, s)); }

// makeKey lets string and Integer keys share this loop. If a vector repeats a key, the later entry
// wins: {a,1},{a,2} leaves a=2.
template <class Entries, class MakeKey>
JavaResult<JavaObject> StringValuedMap(const Entries& entries, MakeKey makeKey) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  LocalFrame frame(env, 8);
  auto m = NewMap(env);
  if (!m) return m.error();
  for (const auto& [k, v] : entries) {
    auto key = makeKey(env, k);
    if (!key) return key.error();
    if (auto r = Put(*m, std::move(key).value(), Str(env, v)); !r) return r.error();
  }
  // The global reference is taken while the local one is still alive; only then is m destroyed and
  // the frame popped.
  return JavaObject::Wrap(env, m->map.get());
}

// A boxed primitive through its static valueOf.
JavaResult<LocalRef<jobject>> Box(JNIEnv* env, const char* cls, const char* sig, jvalue v) {
  auto c = JavaClass::Find(cls);
  if (!c) return c.error();
  auto id = c->MethodId("valueOf", sig, true);
  if (!id) return id.error();
  // sig must agree with the member of v that the caller set: an (I) signature reads v.i, a (J)
  // signature v.j. The single jvalue serves as a one-element argument array.
  LocalRef<jobject> o(env, env->CallStaticObjectMethodA(c->get(), *id, &v));
  if (auto e = TakeException(env)) return *e;
  return o;
}

JavaResult<LocalRef<jobject>> JsonToLocal(JNIEnv* env, const Json& value);

JavaResult<LocalRef<jobject>> JsonObjectToLocal(JNIEnv* env, const Json& object) {
  auto m = NewMap(env);
  if (!m) return m.error();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // The value is converted before its key is made, so no key reference is held during the
    // recursion. A JSON null becomes an entry with a null value, which HashMap allows.
    auto v = JsonToLocal(env, it.value());
    if (!v) return v.error();
    if (auto r = Put(*m, Str(env, it.key()), std::move(v).value()); !r) return r.error();
  }
  // map is a member, so it needs an explicit move; m is then left with null and its destructor
  // deletes nothing.
  return std::move(m->map);
}

// Opens no local frame of its own, since popping one would free the reference being returned. Each
// nesting level holds its container while its children convert, so live references grow with
// depth, not with the number of entries.
JavaResult<LocalRef<jobject>> JsonToLocal(JNIEnv* env, const Json& value) {
  jvalue v{};
  switch (value.type()) {
    case Json::value_t::null:
    // An empty LocalRef is a success here and stands for Java null.
    case Json::value_t::discarded: return LocalRef<jobject>();
    case Json::value_t::string: {
      LocalRef<jobject> s = Str(env, value.get_ref<const std::string&>());
      if (auto e = TakeException(env)) return *e;
      return s;
    }
    case Json::value_t::boolean: v.z = value.get<bool>() ? JNI_TRUE : JNI_FALSE; return Box(env, "java.lang.Boolean", "(Z)Ljava/lang/Boolean;", v);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      bool isUnsigned = value.type() == Json::value_t::number_unsigned;
      // Tested before the cast to int64_t, which could not hold such values. 9223372036854775807
      // still becomes a Long; 9223372036854775808 becomes a Double, and larger values may be
      // rounded.
      if (isUnsigned && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        v.d = static_cast<double>(value.get<uint64_t>());
        return Box(env, "java.lang.Double", "(D)Ljava/lang/Double;", v);
      }
      int64_t n = isUnsigned ? static_cast<int64_t>(value.get<uint64_t>()) : value.get<int64_t>();
      // The value picks the box: 2147483647 gives an Integer, 2147483648 a Long. Java code reading
      // the result has to accept either class.
      if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
        v.i = static_cast<jint>(n);
        return Box(env, "java.lang.Integer", "(I)Ljava/lang/Integer;", v);
      }
      v.j = n;
      return Box(env, "java.lang.Long", "(J)Ljava/lang/Long;", v);
    }
    case Json::value_t::number_float: v.d = value.get<double>(); return Box(env, "java.lang.Double", "(D)Ljava/lang/Double;", v);
    case Json::value_t::object: return JsonObjectToLocal(env, value);
    case Json::value_t::array: {
      auto cls = JavaClass::Find("java.util.ArrayList");
      if (!cls) return cls.error();
      auto ctor = cls->MethodId("<init>", "(I)V", false);
      auto add = cls->MethodId("add", "(Ljava/lang/Object;)Z", false);
      if (!ctor) return ctor.error();
      if (!add) return add.error();
      // The size is only the initial capacity; the list starts empty. The cast matters because
      // NewObject is variadic and the constructor reads a jint.
      LocalRef<jobject> list(env, env->NewObject(cls->get(), *ctor, static_cast<jint>(value.size())));
      if (auto e = TakeException(env)) return *e;
      for (const auto& item : value) {
        auto o = JsonToLocal(env, item);
        if (!o) return o.error();
        env->CallBooleanMethod(list.get(), *add, o->get());
        if (auto e = TakeException(env)) return *e;
      }
      return list;
    }
    // Ends in the usage error below; one nested binary value fails the whole conversion.
    case Json::value_t::binary: break;
  }
  return UsageError("binary JSON values have no Java form");
}

}  // namespace

JavaResult<JavaObject> ToJavaHashMap(const std::map<std::string, std::string>& entries) {
  return StringValuedMap(entries, [](JNIEnv* env, const std::string& k) -> JavaResult<LocalRef<jobject>> { return Str(env, k); });
}

JavaResult<JavaObject> ToJavaHashMap(const std::vector<std::pair<std::string, std::string>>& entries) {
  return StringValuedMap(entries, [](JNIEnv* env, const std::string& k) -> JavaResult<LocalRef<jobject>> { return Str(env, k); });
}

JavaResult<JavaObject> ToJavaHashMap(const std::map<int32_t, std::string>& entries) {
  return StringValuedMap(entries, [](JNIEnv* env, int32_t k) {
    jvalue v{};
    v.i = k;
    return Box(env, "java.lang.Integer", "(I)Ljava/lang/Integer;", v);
  });
}

JavaResult<JavaObject> ToJavaHashMap(const Json& object) {
  // Without this check a JSON array would come back as an ArrayList and a JSON null as a null
  // handle.
  if (!object.is_object()) return UsageError("a Java map needs a JSON object");
  return ToJavaObject(object);
}

JavaResult<JavaObject> ToJavaObject(const Json& value) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  LocalFrame frame(env, 8);
  auto o = JsonToLocal(env, value);
  if (!o) return o.error();
  return JavaObject::Wrap(env, o->get());
}

JavaResult<JavaObject> ToJavaStringArray(const std::vector<std::string>& items) {
  JavaStringArray all(items.begin(), items.end());
  return ToJavaStringArray(all);
}

JavaResult<JavaObject> ToJavaStringArray(const JavaStringArray& items) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  auto cls = JavaClass::Find("java.lang.String");
  if (!cls) return cls.error();
  LocalFrame frame(env, 8);
  LocalRef<jobjectArray> array(env, env->NewObjectArray(static_cast<jsize>(items.size()), cls->get(), nullptr));
  if (auto e = TakeException(env)) return *e;
  for (size_t i = 0; i < items.size(); ++i) {
    // A new object array starts with null elements, so nullopt needs no store: {"a", nullopt, "b"}
    // gives ["a", null, "b"].
    if (!items[i]) continue;
    LocalRef<jstring> s(env, NewJavaString(env, items[i]));
    if (auto e = TakeException(env)) return *e;
    env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), s.get());
  }
  return JavaObject::Wrap(env, array.get());
}

JavaResult<JavaObject> ToJavaObjectArray(const JavaClass& elementClass, const std::vector<JavaObject>& items) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  if (elementClass.IsNull()) return UsageError("array of a null class");
  LocalFrame frame(env, 8);
  LocalRef<jobjectArray> array(env, env->NewObjectArray(static_cast<jsize>(items.size()), elementClass.get(), nullptr));
  if (auto e = TakeException(env)) return *e;
  for (size_t i = 0; i < items.size(); ++i) {
    env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), items[i].get());
    if (auto e = TakeException(env)) return *e;  // ArrayStoreException
  }
  return JavaObject::Wrap(env, array.get());
}

JavaResult<JavaStringArray> FromJavaStringArray(const JavaObject& array) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  JavaStringArray out;
  if (array.IsNull()) return out;
  auto a = static_cast<jobjectArray>(array.get());
  jsize n = env->GetArrayLength(a);
  out.reserve(static_cast<size_t>(n));
  for (jsize i = 0; i < n; ++i) {
    // No frame is opened in this function, so LocalRef alone keeps a long array from piling up
    // references.
    LocalRef<jstring> s(env, static_cast<jstring>(env->GetObjectArrayElement(a, i)));
    if (auto e = TakeException(env)) return *e;
    out.push_back(ReadJavaString(env, s.get()));
  }
  return out;
}

}  // namespace ferry::platform::jni
