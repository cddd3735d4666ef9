#include "ferry/platform/java/java_vm.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "ferry/platform/java/android_clipboard.h"
#include "ferry/platform/java/java_internal.h"
#include "ferry/platform/java/java_messages.h"
#include "ferry/platform/java/java_string.h"
#include "ferry/platform/log.h"

namespace ferry::platform::jni {
namespace {

// The VM pointer is atomic and outside the mutex, so Env() takes no lock and can be called while
// the mutex is held, as ApplicationClassLoader does.
struct VmState {
  std::atomic<JavaVM*> vm{nullptr};
  std::mutex mutex;  // guards the fields below
  GlobalRef loader;
  uint64_t generation = 0;  // bumped with each loader; a lookup under an older one is not cached
  std::unordered_map<std::string, std::shared_ptr<const ClassEntry>> classes;
};

VmState& State() {
  static VmState* s = new VmState();  // never destroyed: handles may be released during exit
  return *s;
}

// Detaches, at thread exit, a thread that Env() attached; nothing else is ever detached.
struct AttachedThread {
  JavaVM* vm = nullptr;
  ~AttachedThread() {
    if (vm) vm->DetachCurrentThread();
  }
};
thread_local AttachedThread tAttached;

using CreateVmFn = jint (*)(JavaVM**, void**, void*);
using GetCreatedVmsFn = jint (*)(JavaVM**, jsize, jsize*);

// Works before any application loader is set, since FindClass finds a core class like this one
// from any thread. Exceptions are taken after each step because most JNI calls are not allowed
// while one is pending.
JavaResult<JavaObject> SystemClassLoader(JNIEnv* env) {
  LocalFrame frame(env, 8);
  LocalRef<jclass> cl(env, env->FindClass("java/lang/ClassLoader"));
  if (auto e = TakeException(env)) return *e;
  jmethodID get = env->GetStaticMethodID(cl.get(), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  if (auto e = TakeException(env)) return *e;
  LocalRef<jobject> loader(env, env->CallStaticObjectMethod(cl.get(), get));
  if (auto e = TakeException(env)) return *e;
  return JavaObject::Wrap(env, loader.get());
}

void RegisterEngineMessages() {
  auto cls = JavaClass::Find(kMessageClass);
  if (!cls) {
    Log::Warning("[Java] " + std::string(kMessageClass) + " is not on the class path; Java messages cannot reach the engine");
    return;
  }
  if (auto r = RegisterMessageNatives(*cls); !r) {
    Log::Error("[Java] registering sendMessage failed: " + r.error().ToString());
    return;
  }
  if (auto r = cls->CallStatic<void>("routeStandardStreams"); !r)
    Log::Error("[Java] routing System.out and System.err to the log failed: " + r.error().ToString());
}

}  // namespace

JNIEnv* CurrentEnv() { return Jvm::Env(); }

JvmSettings Jvm::SettingsFromEnvironment() {
  JvmSettings s;
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  s.classPath = env("FERRY_JAVA_CLASS_PATH");
  s.libjvmPath = env("FERRY_LIBJVM");
  std::istringstream options(env("FERRY_JAVA_OPTIONS"));
  // Splits at white space and knows no quotes: "-Xmx64m -Xcheck:jni" gives two options. An option
  // that contains a blank can only come from the "javaOptions" array.
  for (std::string o; options >> o;) s.options.push_back(o);
  return s;
}

JvmSettings Jvm::ConfiguredSettings(const DeploymentSettings& deployment) {
  JvmSettings s{deployment.libjvm, deployment.javaClassPath, deployment.javaOptions};
  JvmSettings env = SettingsFromEnvironment();
  if (std::getenv("FERRY_JAVA_CLASS_PATH")) s.classPath = env.classPath;
  if (std::getenv("FERRY_LIBJVM")) s.libjvmPath = env.libjvmPath;
  if (std::getenv("FERRY_JAVA_OPTIONS")) s.options = env.options;
  return s;
}

// "aarch64" gives /usr/lib/jvm/java-17-openjdk-arm64/lib/server/libjvm.so.
std::string Jvm::LibjvmPathFor(std::string_view machine) {
  // Debian names the package's folder by its own architecture names, not the kernel's.
  static constexpr std::pair<std::string_view, std::string_view> kArchitectures[] = {
      {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"armv7l", "armhf"}, {"i686", "i386"},
      {"i386", "i386"},    {"riscv64", "riscv64"}, {"ppc64le", "ppc64el"}, {"s390x", "s390x"},
  };
  for (const auto& [kernel, debian] : kArchitectures) {
    if (machine == kernel) return "/usr/lib/jvm/java-17-openjdk-" + std::string(debian) + "/lib/server/libjvm.so";
  }
  return {};
}

// The strings are static because the returned pointer must stay valid after the call.
const char* Jvm::DefaultLibjvmPath() {
#if defined(__x86_64__)
  static const std::string path = LibjvmPathFor("x86_64");
#elif defined(__aarch64__)
  static const std::string path = LibjvmPathFor("aarch64");
#elif defined(__arm__)
  static const std::string path = LibjvmPathFor("armv7l");
#elif defined(__i386__)
  static const std::string path = LibjvmPathFor("i686");
#elif defined(__riscv) && __riscv_xlen == 64
  static const std::string path = LibjvmPathFor("riscv64");
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static const std::string path = LibjvmPathFor("ppc64le");
#elif defined(__s390x__)
  static const std::string path = LibjvmPathFor("s390x");
#else
  static const std::string path;
#endif
  return path.c_str();
}

std::string Jvm::FindLibjvm(const std::string& configured) {
  std::error_code ec;
  // A configured path is final: if it does not exist the result is empty, and neither JAVA_HOME
  // nor the default is tried. With ec, a file system error counts as "not there" instead of
  // throwing.
  if (!configured.empty()) return std::filesystem::exists(configured, ec) ? configured : std::string();
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
    std::string p = std::string(home) + "/lib/server/libjvm.so";
    if (std::filesystem::exists(p, ec)) return p;
  }
  const std::string fallback = DefaultLibjvmPath();
  return !fallback.empty() && std::filesystem::exists(fallback, ec) ? fallback : std::string();
}

JavaResult<void> Jvm::Create(const JvmSettings& settings) {
  VmState& s = State();
  if (s.vm.load()) return UsageError("a Java VM already exists in this process");
  std::string path = FindLibjvm(settings.libjvmPath);
  if (path.empty()) {
    return JavaError{JavaErrorKind::NoVm, "",
                     "no libjvm.so found (configured: '" + settings.libjvmPath + "', JAVA_HOME, " + DefaultLibjvmPath() + ")"};
  }
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);  // kept for the life of the process
  if (!lib) return JavaError{JavaErrorKind::NoVm, "", std::string("dlopen failed: ") + dlerror()};
  auto create = reinterpret_cast<CreateVmFn>(dlsym(lib, "JNI_CreateJavaVM"));
  auto created = reinterpret_cast<GetCreatedVmsFn>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
  if (!create || !created) return JavaError{JavaErrorKind::NoVm, "", path + " has no JNI_CreateJavaVM"};

  JavaVM* vm = nullptr;
  jsize count = 0;
  // The check at the top knows only a VM stored in State(); this one also finds a VM that other
  // code in the process created.
  if (created(&vm, 1, &count) == JNI_OK && count > 0) return UsageError("a Java VM already exists in this process");

  std::vector<std::string> texts;
  texts.push_back("-Djava.class.path=" + settings.classPath);
  // The VM would otherwise take SIGINT and SIGTERM for itself and end the process without the
  // host's quit path (downloads keep what they have, the reason is printed).
  texts.push_back("-Xrs");
  for (const auto& o : settings.options) texts.push_back(o);
  std::vector<JavaVMOption> options(texts.size());
  // The options point into the strings of texts, so texts must be complete before this loop. A
  // later push_back could move the strings and leave the pointers dangling.
  for (size_t i = 0; i < texts.size(); ++i) options[i] = JavaVMOption{texts[i].data(), nullptr};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  // An option the VM does not know makes creation fail instead of being passed over.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  jint rc = create(&vm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) return JavaError{JavaErrorKind::NoVm, "", "JNI_CreateJavaVM failed with " + std::to_string(rc)};
  // Stored before the steps below, which reach the VM through Env(). It stays set even if the
  // loader step fails, and a second Create is then refused.
  s.vm.store(vm);

  auto loader = SystemClassLoader(env);
  if (!loader) return loader.error();
  SetApplicationClassLoader(std::move(loader).value());
  RegisterEngineMessages();
  Log::Info("[Java] VM created from " + path);
  return {};
}

jint Jvm::OnLoad(JavaVM* vm) {
  VmState& s = State();
  s.vm.store(vm);
  JNIEnv* env = Env();
  if (!env) return JNI_ERR;
  // Here FindClass sees the app's classes; its loader serves every later lookup on any thread.
  LocalFrame frame(env, 8);
  LocalRef<jclass> engine(env, env->FindClass(Slashed(kMessageClass).c_str()));
  if (TakeException(env) || !engine) {
    auto loader = SystemClassLoader(env);
    if (loader) SetApplicationClassLoader(std::move(loader).value());
    Log::Warning("[Java] " + std::string(kMessageClass) + " not found at load; using the system class loader");
    return JNI_VERSION_1_6;
  }
  LocalRef<jclass> classClass(env, env->FindClass("java/lang/Class"));
  jmethodID getLoader = env->GetMethodID(classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
  LocalRef<jobject> loader(env, getLoader ? env->CallObjectMethod(engine.get(), getLoader) : nullptr);
  TakeException(env);
  SetApplicationClassLoader(JavaObject::Wrap(env, loader.get()));
  RegisterEngineMessages();
  AndroidClipboard::InstallHook();
  return JNI_VERSION_1_6;
}

bool Jvm::Available() { return State().vm.load() != nullptr; }
JavaVM* Jvm::Vm() { return State().vm.load(); }

JNIEnv* Jvm::Env() {
  JavaVM* vm = State().vm.load();
  if (!vm) return nullptr;
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (rc == JNI_OK) return env;
  if (rc != JNI_EDETACHED) return nullptr;
  char name[] = "ferry-native";
  JavaVMAttachArgs args{JNI_VERSION_1_6, name, nullptr};
  // A daemon thread does not hold up the VM's shutdown.
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  // Marks the thread for detaching at its end. The JNI_OK path above leaves the mark alone, since
  // that thread may have been attached by someone else.
  tAttached.vm = vm;
  return env;
}

JavaObject Jvm::ApplicationClassLoader() {
  VmState& s = State();
  std::lock_guard lock(s.mutex);
  JavaObject copy;
  // Wrapped under the lock, so that SetApplicationClassLoader on another thread cannot replace the
  // loader halfway through.
  if (JNIEnv* env = Env(); env && s.loader) copy = JavaObject::Wrap(env, s.loader.get());
  return copy;
}

void Jvm::SetApplicationClassLoader(JavaObject loader) {
  VmState& s = State();
  JNIEnv* env = Env();
  if (!env) return;
  GlobalRef ref(env, loader.get());
  // Declared outside the locked block so that the old entries are released after the mutex is
  // free. Entries that callers still share live on.
  decltype(s.classes) old;
  {
    std::lock_guard lock(s.mutex);
    s.loader = std::move(ref);
    ++s.generation;
    old.swap(s.classes);
  }
}

JavaResult<JavaObject> Jvm::NewUrlClassLoader(const std::vector<std::string>& paths) {
  JNIEnv* env = Env();
  if (!env) return NoVmError();
  auto fileClass = JavaClass::Find("java.io.File");
  auto urlClass = JavaClass::Find("java.net.URL");
  auto loaderClass = JavaClass::Find("java.net.URLClassLoader");
  if (!fileClass) return fileClass.error();
  if (!urlClass) return urlClass.error();
  if (!loaderClass) return loaderClass.error();
  std::vector<JavaObject> urls;
  for (const auto& p : paths) {
    auto file = fileClass->NewObject({p});
    if (!file) return file.error();
    // Going through toURI escapes special characters and ends an existing folder with '/', which
    // URLClassLoader needs to treat it as a folder: "/tmp/a b" becomes file:/tmp/a%20b/. A folder
    // must therefore exist before this call.
    auto uri = file->Call("toURI", JavaType::Object("java.net.URI"));
    if (!uri) return uri.error();
    auto url = std::get<JavaObject>(uri->v).Call("toURL", JavaType::Object("java.net.URL"));
    if (!url) return url.error();
    urls.push_back(std::get<JavaObject>(std::move(url).value().v));
  }
  LocalFrame frame(env, 8);
  LocalRef<jobjectArray> array(env, env->NewObjectArray(static_cast<jsize>(urls.size()), urlClass->get(), nullptr));
  if (auto e = TakeException(env)) return *e;
  for (size_t i = 0; i < urls.size(); ++i) env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), urls[i].get());
  auto system = SystemClassLoader(env);
  if (!system) return system.error();
  return loaderClass->NewObject("([Ljava/net/URL;Ljava/lang/ClassLoader;)V",
                                {JavaArg(JavaObject::Wrap(env, array.get())), JavaArg(std::move(system).value())});
}

JavaResult<std::shared_ptr<const ClassEntry>> LookupClass(JNIEnv* env, std::string_view className) {
  VmState& s = State();
  std::string dotted = Dotted(className);
  GlobalRef loader;
  uint64_t generation;
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.classes.find(dotted); it != s.classes.end()) return it->second;
    // Loader and generation are copied together so that they match. The lookup then runs unlocked,
    // because forName can run a loader's Java code, which may call back into native code and look
    // up another class; the mutex is not recursive.
    loader = s.loader;
    generation = s.generation;
  }
  LocalFrame frame(env, 8);
  LocalRef<jclass> found;
  if (loader) {
    LocalRef<jclass> classClass(env, env->FindClass("java/lang/Class"));
    if (auto e = TakeException(env)) return *e;
    jmethodID forName =
        env->GetStaticMethodID(classClass.get(), "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
    if (auto e = TakeException(env)) return *e;
    LocalRef<jstring> name(env, NewJavaString(env, dotted));
    if (auto e = TakeException(env)) return *e;
    // JNI_FALSE finds the class without running its static initialisers.
    found = LocalRef<jclass>(
        env, static_cast<jclass>(env->CallStaticObjectMethod(classClass.get(), forName, name.get(), JNI_FALSE, loader.get())));
  } else {
    found = LocalRef<jclass>(env, env->FindClass(Slashed(dotted).c_str()));
  }
  if (auto e = TakeException(env)) return *e;
  if (!found) return JavaError{JavaErrorKind::Exception, "java.lang.ClassNotFoundException", dotted};
  auto entry = std::make_shared<ClassEntry>();
  entry->name = dotted;
  // The local reference is valid only on this thread and within this call, while the cached entry
  // is shared between threads.
  entry->cls = GlobalRef(env, found.get());
  std::lock_guard lock(s.mutex);
  // If the lookup began at generation 3 and the loader was set meanwhile, the generation is now 4.
  // The caller still gets its class, but the new loader's cache stays free of it.
  if (generation != s.generation) return std::shared_ptr<const ClassEntry>(entry);
  // Two threads may have looked up the same name at once; emplace keeps the first entry and both
  // get that one.
  auto [it, inserted] = s.classes.emplace(dotted, entry);
  return it->second;
}

}  // namespace ferry::platform::jni
