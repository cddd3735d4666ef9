#pragma once
// The process's one Java VM and the threads that use it.
//
// Android: the app's VM is handed to JNI_OnLoad (Jvm::OnLoad). Desktop: Jvm::Create loads the
// libjvm.so of OpenJDK 17 at run time (never linked, so the launcher runs without Java when
// none is configured) and creates the VM on the calling thread, the main thread.
//
// Threads: Env() gives the calling thread's JNIEnv. A thread that is not attached yet is attached
// as a daemon and detached when it ends; threads the VM or the host attached (Java threads, the
// thread that created the VM) are never detached. A JNIEnv is never carried to another thread.
//
// Classes are looked up through the application class loader captured at start-up (the app's
// loader on Android, the system loader on the desktop), never through FindClass on a thread that
// has no application loader. Tests may swap the loader to present other sets of classes.

#include <jni.h>

#include <string>
#include <string_view>
#include <vector>

#include "ferry/platform/java/java_call.h"
#include "ferry/platform/java/java_error.h"
#include "ferry/platform/deployment_settings.h"

namespace ferry::platform::jni {

struct JvmSettings {
  std::string libjvmPath;            // empty: $JAVA_HOME/lib/server, then DefaultLibjvmPath()
  std::string classPath;             // entries joined with ':'
  std::vector<std::string> options;  // further VM options, e.g. "-Xcheck:jni", "-Xmx64m"
};

namespace Jvm {

// The desktop's settings from the environment: FERRY_JAVA_CLASS_PATH (entries joined with ':'),
// FERRY_LIBJVM (else JAVA_HOME's or the default) and FERRY_JAVA_OPTIONS (blank-separated).
JvmSettings SettingsFromEnvironment();
// The deployment settings' javaClassPath, libjvm and javaOptions, each replaced by its
// environment variable above when that is set.
JvmSettings ConfiguredSettings(const DeploymentSettings& deployment);

// The libjvm.so of Debian's OpenJDK 17 package for a CPU as uname(2) names it ("x86_64",
// "aarch64"); empty for a CPU that has no such package.
std::string LibjvmPathFor(std::string_view machine);
// The one for the CPU this build is for.
const char* DefaultLibjvmPath();
// settings' path, else $JAVA_HOME's, else the default; empty when none of them exists.
std::string FindLibjvm(const std::string& configured);

// Desktop, main thread, once per process. Also registers the engine's message method.
JavaResult<void> Create(const JvmSettings& settings);
// Android: adopts vm from JNI_OnLoad; returns the JNI version the library needs.
jint OnLoad(JavaVM* vm);

bool Available();
JavaVM* Vm();
// The calling thread's environment (see above); null when there is no VM or attaching failed.
JNIEnv* Env();

// The loader every JavaClass::Find goes through. Setting it drops the cached classes.
JavaObject ApplicationClassLoader();
void SetApplicationClassLoader(JavaObject loader);
// A java.net.URLClassLoader over folders or jars, whose parent is the system loader.
JavaResult<JavaObject> NewUrlClassLoader(const std::vector<std::string>& paths);

}  // namespace Jvm
}  // namespace ferry::platform::jni
