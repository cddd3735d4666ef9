#pragma once
// Tests against a real Java VM in the test process. JNI cannot create a second VM after the first,
// so one VM serves every test of the binary: the engine's message class and the double's recorder
// are on its class path; the SDK classes are presented through a class loader that each test may
// swap: the recording double with its bridge class under both names, one of them or none, or the
// demo SDK.
//
// The VM runs with -Xcheck:jni. Its warnings (a JNI call with an exception pending, more local
// references than the frame planned for) go to standard output, which the fixture captures for
// the length of each test and checks: any such warning fails the test.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ferry/platform/java/java_bridge.h"
#include "ferry/platform/json.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace ferry::test {

// Which SDK the application class loader sees: the double with the bridge class under both names,
// one of them or neither; or the demo SDK.
enum class BridgeJars { Both, PrimaryOnly, FallbackOnly, None, Demo };

class JavaTest : public EngineTest {
 protected:
  JavaTest();
  ~JavaTest() override;
  void SetUp() override;
  void TearDown() override;

  // Swaps the application class loader (drops the cached classes).
  static void UseBridgeJars(BridgeJars jars);

  // What the VM and Java code wrote to standard output so far in this test.
  std::string CapturedOutput() const;

  // The double's recorder (com.ferry.sdkdouble.Recorder).
  static const platform::jni::JavaClass& Recorder();
  // Calls recorded since the last take: [{"class","method","args","types","thread"}].
  static platform::Json TakeCalls();
  // The double's classes whose static initialiser ran since the last take: [{"class","thread"}].
  static platform::Json TakeInitialised();
  static void ScriptReturn(const std::string& cls, const std::string& method, const std::optional<std::string>& value);
  static void ScriptThrow(const std::string& cls, const std::string& method, const std::string& message);
  static void ScriptReply(const std::string& cls, const std::string& method, const std::string& object,
                          const std::string& handler, const std::string& payload, bool fromJavaThread);

 private:
  std::unique_ptr<TempDir> outputDir_;
  int savedStdout_ = -1;
};

}  // namespace ferry::test
