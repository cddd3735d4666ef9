/*
 * Turns a method name, a JNI signature and typed arguments into a JNI call, and hands the outcome
 * back as a JavaResult. Calls given a result type first build the signature from the arguments'
 * own types, then go on as if it had been given. Once the method ID is found, Invoke, or NewObject
 * for constructors, opens a local frame, has FillArgs check and convert the arguments, makes the
 * call and takes the result out before the frame closes. Class handles share an entry that holds
 * the global reference and a mutex-guarded cache of method IDs.
 */
#include "ferry/platform/java/java_call.h"

#include <algorithm>

#include "ferry/platform/java/java_internal.h"
#include "ferry/platform/java/java_string.h"
#include "ferry/platform/java/java_vm.h"

namespace ferry::platform::jni {

std::string Dotted(std::string_view className) {
  std::string s(className);
  std::replace(s.begin(), s.end(), '/', '.');
  return s;
}

// JNI descriptors use slashes where Java source and Class.getName use dots; a name already in
// slashes passes through unchanged.
std::string Slashed(std::string_view className) {
  std::string s(className);
  std::replace(s.begin(), s.end(), '.', '/');
  return s;
}

// ---- types and signatures ----

JavaType JavaType::Object(std::string_view className) {
  std::string d = "L";
  d += Slashed(className);
  d += ';';
  // String gets its own kind, so that Invoke reads such a result as text instead of wrapping it as
  // an object; "java.lang.String" and "java/lang/String" both end up here.
  if (d == "Ljava/lang/String;") return String();
  return {JavaKind::Object, std::move(d)};
}

JavaType JavaType::ObjectArray(std::string_view elementClassName) {
  std::string d = "[L" + Slashed(elementClassName) + ";";
  if (d == "[Ljava/lang/String;") return StringArray();
  return {JavaKind::Object, std::move(d)};
}

// Decides how Invoke can read a result. Byte, char, short and double have no kind of their own, so
// "D" gives nullopt, while "[D" is accepted as a plain object reference.
std::optional<JavaType> JavaType::FromDescriptor(std::string_view d) {
  if (d == "V") return Void();
  if (d == "Z") return Boolean();
  if (d == "I") return Int();
  if (d == "J") return Long();
  if (d == "F") return Float();
  if (d == "Ljava/lang/String;") return String();
  if (d == "[Ljava/lang/String;") return StringArray();
  size_t dims = d.find_first_not_of('[');
  if (dims == std::string_view::npos) return std::nullopt;
  std::string_view base = d.substr(dims);
  // The first semicolon must also be the last character, so two descriptors in a row, such as
  // "La;Lb;", do not pass as one class.
  bool object = base.size() > 2 && base.front() == 'L' && base.back() == ';' &&
                base.find(';') == base.size() - 1;
  bool primitiveArray = dims > 0 && base.size() == 1 && std::string_view("ZBCSIJFD").find(base[0]) != std::string_view::npos;
  if (object || primitiveArray) return JavaType{JavaKind::Object, std::string(d)};
  return std::nullopt;
}

// Void with Int and String parameters gives "(ILjava/lang/String;)V".
std::string MakeSignature(const JavaType& result, const std::vector<JavaType>& params) {
  std::string s = "(";
  for (const auto& p : params) s += p.descriptor;
  return s + ")" + result.descriptor;
}

namespace {
// Both members are views into the parsed text, which must outlive them.
struct Signature {
  std::vector<std::string_view> params;
  std::string_view result;
};

// One descriptor starting at pos; npos when malformed.
size_t DescriptorEnd(std::string_view s, size_t pos) {
  while (pos < s.size() && s[pos] == '[') ++pos;
  if (pos >= s.size()) return std::string_view::npos;
  if (s[pos] == 'L') {
    size_t semi = s.find(';', pos);
    return semi == std::string_view::npos ? semi : semi + 1;
  }
  // V is let through because the same check serves the result, which may be void.
  return std::string_view("ZBCSIJFDV").find(s[pos]) == std::string_view::npos ? std::string_view::npos : pos + 1;
}

// Splits "(ILjava/lang/String;)V" into the parameters "I" and "Ljava/lang/String;" and the result
// "V".
std::optional<Signature> Parse(std::string_view sig) {
  if (sig.empty() || sig[0] != '(') return std::nullopt;
  Signature out;
  size_t pos = 1;
  while (pos < sig.size() && sig[pos] != ')') {
    size_t end = DescriptorEnd(sig, pos);
    if (end == std::string_view::npos) return std::nullopt;
    out.params.push_back(sig.substr(pos, end - pos));
    pos = end;
  }
  // The text ran out before a closing parenthesis.
  if (pos >= sig.size()) return std::nullopt;
  out.result = sig.substr(pos + 1);
  // The result must be exactly one descriptor reaching the end of the text; this turns down both
  // an empty result, "()", and trailing characters, "()VI".
  if (DescriptorEnd(sig, pos + 1) != sig.size()) return std::nullopt;
  return out;
}
}  // namespace

// ---- arguments ----

JavaArg::JavaArg(const JavaClass& c) : kind_(JavaKind::Object), o_(c.AsObject()), descriptor_("Ljava/lang/Class;") {}

JavaArg JavaArg::Null(const JavaType& type) {
  JavaArg a;
  a.kind_ = type.kind == JavaKind::String ? JavaKind::String : JavaKind::Object;
  a.descriptor_ = type.descriptor;
  return a;
}

// Changes the declared type only, never the value, so that a signature built from the argument
// matches the method's declaration. Primitive kinds come back unchanged.
JavaArg JavaArg::As(const JavaType& type) const {
  JavaArg a = *this;
  if (kind_ == JavaKind::Object || kind_ == JavaKind::StringArray) {
    a.kind_ = type.kind == JavaKind::StringArray ? JavaKind::StringArray : JavaKind::Object;
    a.descriptor_ = type.descriptor;
  } else if (kind_ == JavaKind::String && type.kind == JavaKind::Object) {
    a.descriptor_ = type.descriptor;  // a String passed where Object or CharSequence is declared
  }
  return a;
}

JavaType JavaArg::Type() const {
  switch (kind_) {
    case JavaKind::Boolean: return JavaType::Boolean();
    case JavaKind::Int: return JavaType::Int();
    case JavaKind::Long: return JavaType::Long();
    case JavaKind::Float: return JavaType::Float();
    case JavaKind::String:
      // A String retyped by As reports the declared class, so the signature says
      // "Ljava/lang/Object;" while kind_ stays String and FillArgs still converts the text.
      return descriptor_.empty() || descriptor_ == "Ljava/lang/String;" ? JavaType::String()
                                                                        : JavaType{JavaKind::Object, descriptor_};
    case JavaKind::StringArray: return JavaType::StringArray();
    default: return JavaType{JavaKind::Object, descriptor_};
  }
}

// Converts each argument to the jvalue member its descriptor calls for. Primitives must match
// exactly, with no widening: an Int against "J" is a usage error. New strings are local
// references, so the caller opens a LocalFrame first and keeps it open until the call is made.
JavaResult<void> FillArgs(JNIEnv* env, std::string_view signature, const std::vector<JavaArg>& args,
                          std::vector<jvalue>& out) {
  auto sig = Parse(signature);
  if (!sig) return UsageError("malformed signature " + std::string(signature));
  if (sig->params.size() != args.size()) {
    return UsageError("signature " + std::string(signature) + " takes " + std::to_string(sig->params.size()) +
                      " arguments, " + std::to_string(args.size()) + " given");
  }
  out.assign(args.size(), jvalue{});
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view d = sig->params[i];
    const JavaArg& a = args[i];
    auto mismatch = [&] {
      return UsageError("argument " + std::to_string(i) + " of " + std::string(signature) + " is " +
                        a.Type().descriptor + ", not " + std::string(d));
    };
    switch (a.kind()) {
      case JavaKind::Boolean:
        if (d != "Z") return mismatch();
        out[i].z = a.boolean() ? JNI_TRUE : JNI_FALSE;
        break;
      case JavaKind::Int:
        if (d != "I") return mismatch();
        out[i].i = a.int32();
        break;
      case JavaKind::Long:
        if (d != "J") return mismatch();
        out[i].j = a.int64();
        break;
      case JavaKind::Float:
        if (d != "F") return mismatch();
        out[i].f = a.float32();
        break;
      case JavaKind::String:
        if (d != "Ljava/lang/String;" && d != "Ljava/lang/Object;" && d != "Ljava/lang/CharSequence;") return mismatch();
        out[i].l = NewJavaString(env, a.text());  // released with the caller's local frame
        // Stop at the first exception, since most JNI functions must not be called while one is
        // pending.
        if (auto e = TakeException(env)) return *e;
        break;
      default:
        // Only the descriptor's shape is checked, a class or an array; giving an object that fits
        // the declared class is up to the caller.
        if (d.empty() || (d[0] != 'L' && d[0] != '[')) return mismatch();
        out[i].l = a.object().get();
        break;
    }
  }
  return {};
}

// ---- invocation ----

JavaResult<JavaValue> Invoke(JNIEnv* env, jclass cls, jobject target, bool isStatic, jmethodID id,
                             std::string_view signature, const std::vector<JavaArg>& args) {
  // The ID carries no type information that could be read here, so the signature selects the JNI
  // call function and must be the one the ID was looked up with.
  auto sig = Parse(signature);
  if (!sig) return UsageError("malformed signature " + std::string(signature));
  auto result = JavaType::FromDescriptor(sig->result);
  if (!result) return UsageError("unsupported result type " + std::string(sig->result));
  // Room for one reference per argument and eight more, so three arguments reserve 11. Closing the
  // frame drops the argument strings and the raw result on every return path.
  LocalFrame frame(env, static_cast<jint>(args.size() + 8));
  std::vector<jvalue> values;
  if (auto r = FillArgs(env, signature, args, values); !r) return r.error();
  const jvalue* v = values.data();
  JavaValue out;
  switch (result->kind) {
    case JavaKind::Void:
      isStatic ? env->CallStaticVoidMethodA(cls, id, v) : env->CallVoidMethodA(target, id, v);
      break;
    case JavaKind::Boolean:
      out.v = (isStatic ? env->CallStaticBooleanMethodA(cls, id, v) : env->CallBooleanMethodA(target, id, v)) == JNI_TRUE;
      break;
    case JavaKind::Int:
      out.v = static_cast<int32_t>(isStatic ? env->CallStaticIntMethodA(cls, id, v) : env->CallIntMethodA(target, id, v));
      break;
    case JavaKind::Long:
      out.v = static_cast<int64_t>(isStatic ? env->CallStaticLongMethodA(cls, id, v) : env->CallLongMethodA(target, id, v));
      break;
    case JavaKind::Float:
      out.v = static_cast<float>(isStatic ? env->CallStaticFloatMethodA(cls, id, v) : env->CallFloatMethodA(target, id, v));
      break;
    default: {
      jobject o = isStatic ? env->CallStaticObjectMethodA(cls, id, v) : env->CallObjectMethodA(target, id, v);
      // After a throw the result means nothing and must not be read; the check below the switch
      // turns the exception into the error.
      if (env->ExceptionCheck()) break;
      if (result->kind == JavaKind::String) {
        out.v = ReadJavaString(env, static_cast<jstring>(o));
      } else if (result->kind == JavaKind::StringArray) {
        JavaStringArray items;
        auto array = static_cast<jobjectArray>(o);
        // A null array reads as an empty list.
        jsize n = array ? env->GetArrayLength(array) : 0;
        items.reserve(static_cast<size_t>(n));
        for (jsize i = 0; i < n; ++i) {
          // Each element's reference is released within its pass, so a long array does not fill
          // the local frame.
          LocalRef<jstring> s(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
          items.push_back(ReadJavaString(env, s.get()));
        }
        out.v = std::move(items);
      } else {
        // The local reference dies with the frame, so the object leaves as a global one.
        out.v = JavaObject::Wrap(env, o);
      }
    }
  }
  // One check serves every result kind; when the method threw, whatever is in out is dropped.
  if (auto e = TakeException(env)) return *e;
  return out;
}

// ---- objects ----

JavaObject JavaObject::Wrap(JNIEnv* env, jobject obj) {
  JavaObject o;
  o.ref_ = GlobalRef(env, obj);
  return o;
}

// Builds a new entry, so the handle starts with an empty method cache.
JavaResult<JavaClass> JavaObject::GetClass() const {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  if (IsNull()) return UsageError("GetClass on a null object");
  auto entry = std::make_shared<ClassEntry>();
  LocalRef<jclass> cls(env, env->GetObjectClass(get()));
  entry->cls = GlobalRef(env, cls.get());
  // The class is itself a Java object, so its name is asked of it through an ordinary call. If
  // that fails, the handle is still returned, only without the name filled in.
  auto name = JavaClass(entry).AsObject().Call<std::optional<std::string>>("getName");
  if (name && *name) entry->name = **name;
  return JavaClass(std::move(entry));
}

JavaResult<JavaValue> JavaObject::Call(std::string_view method, std::string_view signature,
                                       const std::vector<JavaArg>& args) const {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  if (IsNull()) return UsageError("call of " + std::string(method) + " on a null object");
  // The lookup starts from the object's run-time class, which also finds inherited methods. The ID
  // is not cached here, so each call looks it up again.
  LocalRef<jclass> cls(env, env->GetObjectClass(get()));
  jmethodID id = env->GetMethodID(cls.get(), std::string(method).c_str(), std::string(signature).c_str());
  if (auto e = TakeException(env)) return *e;
  return Invoke(env, cls.get(), get(), false, id, signature, args);
}

// JNI matches signatures exactly, without overload resolution. A String for a parameter declared
// as Object would look up "(Ljava/lang/String;)" and miss, so pass it through JavaArg::As first.
JavaResult<JavaValue> JavaObject::Call(std::string_view method, const JavaType& result,
                                       const std::vector<JavaArg>& args) const {
  std::vector<JavaType> params;
  for (const auto& a : args) params.push_back(a.Type());
  return Call(method, MakeSignature(result, params), args);
}

// ---- classes ----

JavaResult<JavaClass> JavaClass::Find(std::string_view className) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  auto entry = LookupClass(env, className);
  if (!entry) return entry.error();
  return JavaClass(std::move(entry).value());
}

const std::string& JavaClass::name() const {
  // The function returns a reference, so a null handle needs a string that outlives the call.
  static const std::string kEmpty;
  return entry_ ? entry_->name : kEmpty;
}

jclass JavaClass::get() const { return entry_ ? static_cast<jclass>(entry_->cls.get()) : nullptr; }

JavaObject JavaClass::AsObject() const {
  JNIEnv* env = Jvm::Env();
  return env && entry_ ? JavaObject::Wrap(env, entry_->cls.get()) : JavaObject();
}

JavaResult<jmethodID> JavaClass::MethodId(std::string_view method, std::string_view signature, bool isStatic) const {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  if (!entry_) return UsageError("method lookup on a null class");
  // The prefix keeps static and instance methods apart, and the signature keeps overloads apart: a
  // static setText taking a String is stored as "ssetText(Ljava/lang/String;)V".
  std::string key(1, isStatic ? 's' : 'i');
  key += method;
  key += signature;
  {
    std::lock_guard lock(entry_->mutex);
    if (auto it = entry_->methods.find(key); it != entry_->methods.end()) return it->second;
  }
  // The mutex is not held during the JNI lookup. Two threads may then look up the same method;
  // both get a usable ID and emplace keeps the first one stored.
  std::string m(method), s(signature);
  jmethodID id = isStatic ? env->GetStaticMethodID(get(), m.c_str(), s.c_str()) : env->GetMethodID(get(), m.c_str(), s.c_str());
  // A failed lookup leaves an exception pending, which is cleared into the error here. Failures
  // are not cached, so the next call tries again.
  if (auto e = TakeException(env)) return *e;
  if (!id) return JavaError{JavaErrorKind::Exception, "java.lang.NoSuchMethodError", m};
  std::lock_guard lock(entry_->mutex);
  entry_->methods.emplace(std::move(key), id);
  return id;
}

JavaResult<JavaValue> JavaClass::CallStatic(std::string_view method, std::string_view signature,
                                            const std::vector<JavaArg>& args) const {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  auto id = MethodId(method, signature, true);
  if (!id) return id.error();
  return Invoke(env, get(), nullptr, true, *id, signature, args);
}

JavaResult<JavaValue> JavaClass::CallStatic(std::string_view method, const JavaType& result,
                                            const std::vector<JavaArg>& args) const {
  std::vector<JavaType> params;
  for (const auto& a : args) params.push_back(a.Type());
  return CallStatic(method, MakeSignature(result, params), args);
}

JavaResult<JavaObject> JavaClass::NewObject(const std::vector<JavaArg>& args) const {
  std::vector<JavaType> params;
  for (const auto& a : args) params.push_back(a.Type());
  // JNI describes constructors as returning void, so one Int argument gives "(I)V".
  return NewObject(MakeSignature(JavaType::Void(), params), args);
}

JavaResult<JavaObject> JavaClass::NewObject(std::string_view signature, const std::vector<JavaArg>& args) const {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  // Constructors go by the name "<init>" and are looked up as instance methods.
  auto id = MethodId("<init>", signature, false);
  if (!id) return id.error();
  LocalFrame frame(env, static_cast<jint>(args.size() + 8));
  std::vector<jvalue> values;
  if (auto r = FillArgs(env, signature, args, values); !r) return r.error();
  jobject o = env->NewObjectA(get(), *id, values.data());
  if (auto e = TakeException(env)) return *e;
  // The global reference is made before the frame closes and takes the local one with it.
  return JavaObject::Wrap(env, o);
}

}  // namespace ferry::platform::jni
