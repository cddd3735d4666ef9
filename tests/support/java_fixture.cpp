#include "tests/support/java_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace jni = ferry::platform::jni;

#if defined(__SANITIZE_ADDRESS__)
#define FERRY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERRY_ASAN 1
#endif
#endif

#ifdef FERRY_ASAN
// The VM uses SIGSEGV for its own null checks and safepoints; AddressSanitizer must let it
// install its handler.
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }
#endif

namespace ferry::test {
namespace {

void EnsureVm() {
  static bool created = [] {
    jni::JvmSettings settings;
    settings.classPath = std::string(FERRY_ENGINE_JAR) + ":" + FERRY_SDK_RECORDER_JAR;
    settings.options = {"-Xcheck:jni", "-Xmx128m", "-Xrs"};
    auto r = jni::Jvm::Create(settings);
    if (!r) ADD_FAILURE() << "no Java VM: " << r.error().ToString();
#ifdef FERRY_ASAN
    // The leak check at exit cannot stop the VM's threads and aborts the process; a process that
    // ran the VM ends before it, with the tests' verdict. (Each test runs in its own process.)
    if (r) std::atexit([] { std::_Exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0); });
#endif
    return r.ok();
  }();
  ASSERT_TRUE(created);
}

}  // namespace

// Standard output goes to a file from construction to destruction, around SetUp and TearDown, so
// the VM's warnings of the whole test are seen.
JavaTest::JavaTest() : outputDir_(std::make_unique<TempDir>()) {
  std::fflush(stdout);
  int fd = ::open((*outputDir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  savedStdout_ = ::dup(1);
  ::dup2(fd, 1);
  ::close(fd);
}

JavaTest::~JavaTest() {
  if (savedStdout_ < 0) return;
  std::fflush(stdout);
  ::dup2(savedStdout_, 1);
  ::close(savedStdout_);
  std::string out = ReadFile(*outputDir_ / "stdout");
  std::cout << out << std::flush;
  for (const char* warning : {"WARNING in native method", "exceeds capacity", "FATAL ERROR in native method"}) {
    EXPECT_EQ(out.find(warning), std::string::npos) << "the VM warned: " << warning;
  }
}

void JavaTest::SetUp() {
  EngineTest::SetUp();
  // A cross build under emulation has no Java VM for its CPU (ferry.sh arm64 sets this).
  if (std::getenv("FERRY_TEST_NO_JVM")) GTEST_SKIP() << "no Java VM for this CPU (FERRY_TEST_NO_JVM)";
  EnsureVm();
  UseBridgeJars(BridgeJars::Both);
  ASSERT_TRUE(Recorder().CallStatic<void>("reset").ok());
}

void JavaTest::TearDown() {
  if (jni::Jvm::Available()) (void)Recorder().CallStatic<void>("reset");
  EngineTest::TearDown();
}

void JavaTest::UseBridgeJars(BridgeJars jars) {
  std::vector<std::string> paths;
  if (jars == BridgeJars::Demo) {
    paths.push_back(FERRY_SDK_DEMO_JAR);
  } else {
    paths.push_back(FERRY_SDK_DOUBLE_JAR);
  }
  if (jars == BridgeJars::Both || jars == BridgeJars::PrimaryOnly) paths.push_back(FERRY_SDK_DOUBLE_BRIDGE_JAR);
  if (jars == BridgeJars::Both || jars == BridgeJars::FallbackOnly) paths.push_back(FERRY_SDK_DOUBLE_FALLBACK_JAR);
  auto loader = jni::Jvm::NewUrlClassLoader(paths);
  ASSERT_TRUE(loader.ok()) << loader.error().ToString();
  jni::Jvm::SetApplicationClassLoader(std::move(loader).value());
}

const jni::JavaClass& JavaTest::Recorder() {
  // Found through the system loader, so it survives loader swaps; kept for the whole process.
  static jni::JavaClass* cls = [] {
    auto c = jni::JavaClass::Find("com.ferry.sdkdouble.Recorder");
    return new jni::JavaClass(c ? std::move(c).value() : jni::JavaClass());
  }();
  return *cls;
}

std::string JavaTest::CapturedOutput() const {
  std::fflush(stdout);
  return ReadFile(*outputDir_ / "stdout");
}

platform::Json JavaTest::TakeCalls() {
  auto text = Recorder().CallStatic<std::optional<std::string>>("takeCalls");
  if (!text || !text.value()) {
    ADD_FAILURE() << "takeCalls failed";
    return platform::Json::array();
  }
  auto j = platform::ParseJson(**text);
  if (!j) ADD_FAILURE() << "takeCalls gave no JSON: " << **text;
  return j ? *j : platform::Json::array();
}

platform::Json JavaTest::TakeInitialised() {
  auto text = Recorder().CallStatic<std::optional<std::string>>("takeInitialised");
  if (!text || !text.value()) {
    ADD_FAILURE() << "takeInitialised failed";
    return platform::Json::array();
  }
  return platform::Json::parse(**text);
}

void JavaTest::ScriptReturn(const std::string& cls, const std::string& method, const std::optional<std::string>& value) {
  auto r = Recorder().CallStatic<void>("setReturn", {cls, method, value});
  EXPECT_TRUE(r.ok()) << r.error().ToString();
}

void JavaTest::ScriptThrow(const std::string& cls, const std::string& method, const std::string& message) {
  auto r = Recorder().CallStatic<void>("setThrow", {cls, method, message});
  EXPECT_TRUE(r.ok()) << r.error().ToString();
}

void JavaTest::ScriptReply(const std::string& cls, const std::string& method, const std::string& object,
                           const std::string& handler, const std::string& payload, bool fromJavaThread) {
  auto r = Recorder().CallStatic<void>("addReply", {cls, method, object, handler, payload, fromJavaThread});
  EXPECT_TRUE(r.ok()) << r.error().ToString();
}

}  // namespace ferry::test
