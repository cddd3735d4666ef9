#pragma once
// The message path from Java to a named scene object.
//
// The Java side calls the static native method sendMessage(objectName, handler, payload) of
// kMessageClass from any thread. The strings are copied and the message is queued to the main
// thread (Engine::Post); during the next frame it is delivered to the object's components as
// GameObject::SendMessage would. When several active objects carry the name, the first one with a
// receiver for the handler gets it, so a stray object of the same name cannot swallow messages.
// A message for an object that does not exist is logged as a warning and dropped. Nothing Java
// sends can throw into the VM.

#include <string>
#include <string_view>

#include "ferry/platform/java/java_call.h"

namespace ferry::platform::jni {

inline constexpr std::string_view kMessageClass = "com.ferry.engine.FerryEngine";

// Registers the natives sendMessage and log(level, line) on cls (done for kMessageClass at VM
// start-up). log writes one line to the engine log from any Java thread; at start-up the engine
// also has kMessageClass route System.out and System.err into it, so that whatever the SDK prints
// obeys the host's log options and sink instead of writing over the console.
JavaResult<void> RegisterMessageNatives(const JavaClass& cls);

// Main thread.
void DeliverJavaMessage(const std::string& objectName, const std::string& handler, const std::string& payload);

}  // namespace ferry::platform::jni
