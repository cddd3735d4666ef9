#include "ferry/platform/java/java_messages.h"

#include <exception>
#include <functional>

#include "ferry/platform/engine.h"
#include "ferry/platform/java/java_string.h"
#include "ferry/platform/java/java_vm.h"
#include "ferry/platform/log.h"
#include "ferry/platform/scene.h"

namespace ferry::platform::jni {
namespace {

// Runs on whatever Java thread called; copies the strings and hands them to the main thread.
void JNICALL NativeSendMessage(JNIEnv* env, jclass, jstring objectName, jstring handler, jstring payload) {
  // A C++ exception must not unwind into the VM, so the handlers below end it with a log line.
  try {
    auto object = ReadJavaString(env, objectName);
    auto name = ReadJavaString(env, handler);
    std::string text = ReadJavaString(env, payload).value_or("");
    if (!object || !name) {
      Log::Warning("[Java] sendMessage without an object or handler name is dropped");
      return;
    }
    Engine::Get().Post([object = std::move(*object), name = std::move(*name), text = std::move(text)] {
      DeliverJavaMessage(object, name, text);
    });
  } catch (const std::exception& e) {
    Log::Error(std::string("[Java] sendMessage failed: ") + e.what());
  } catch (...) {
    Log::Error("[Java] sendMessage failed");
  }
}

// Any Java thread; the levels are FerryEngine's constants, which follow LogLevel's order.
void JNICALL NativeLog(JNIEnv* env, jclass, jint level, jstring line) {
  try {
    LogLevel at = level >= static_cast<jint>(LogLevel::Debug) && level <= static_cast<jint>(LogLevel::Error)
                      ? static_cast<LogLevel>(level)
                      : LogLevel::Info;
    Log::Write(at, ReadJavaString(env, line).value_or(""));
  } catch (...) {
    // a line that cannot be copied is lost; nothing may unwind into the VM
  }
}

}  // namespace

JavaResult<void> RegisterMessageNatives(const JavaClass& cls) {
  JNIEnv* env = Jvm::Env();
  if (!env) return NoVmError();
  if (cls.IsNull()) return UsageError("RegisterNatives on a null class");
  char sendName[] = "sendMessage";
  char sendSig[] = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";
  char logName[] = "log";
  char logSig[] = "(ILjava/lang/String;)V";
  JNINativeMethod methods[] = {
      {sendName, sendSig, reinterpret_cast<void*>(&NativeSendMessage)},
      {logName, logSig, reinterpret_cast<void*>(&NativeLog)},
  };
  env->RegisterNatives(cls.get(), methods, 2);
  if (auto e = TakeException(env)) return *e;
  return {};
}

namespace {

// The first active object of that name that receives the handler, in FindObject's order; else
// the first of that name (which then logs that nothing received the message); else null.
GameObject* FindReceiver(const std::string& objectName, const std::string& handler) {
  // A name with a slash, such as "Canvas/Panel", skips the handler check.
  if (objectName.find('/') != std::string::npos) return Engine::Get().FindObject(objectName);
  GameObject* first = nullptr;
  // Goes depth first, parent before children. If two active objects are called Ads and only the
  // second handles the message, the first is remembered and the second returned.
  std::function<GameObject*(GameObject*)> walk = [&](GameObject* o) -> GameObject* {
    // An inactive object hides its whole subtree.
    if (!o->activeSelf()) return nullptr;
    if (o->name() == objectName) {
      if (o->HandlesMessage(handler)) return o;
      if (!first) first = o;
    }
    for (GameObject* k : o->children())
      if (GameObject* g = walk(k)) return g;
    return nullptr;
  };
  for (Scene* s : Engine::Get().LoadedScenes())
    for (GameObject* r : s->roots())
      if (GameObject* g = walk(r)) return g;
  return first;
}

}  // namespace

void DeliverJavaMessage(const std::string& objectName, const std::string& handler, const std::string& payload) {
  // Resolved at delivery, so the scene as it is now decides, not as it was when Java called.
  GameObject* target = FindReceiver(objectName, handler);
  if (!target) {
    Log::Warning("SendMessage: object " + objectName + " not found!");
    return;
  }
  target->SendMessage(handler, payload);
}

}  // namespace ferry::platform::jni
