#include "ferry/platform/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ferry/platform/java/java_error.h"

namespace ferry::platform {
namespace {

// Tests that an error reads the same in every category, with the library's code only when there is
// one, and that the Java bridge's errors come across with their kind as the code.
TEST(ErrorTest, TextNamesTheCategoryTheCodeAndTheRawCode) {
  const struct {
    Error error;
    const char* expected;
  } cases[] = {
      {{ErrorCategory::Java, 2, 0, "no Java VM"}, "java 2: no Java VM"},
      {{ErrorCategory::Network, 4, 28, "Timeout was reached"}, "network 4: Timeout was reached (raw 28)"},
      {{ErrorCategory::File, 1, -2, "missing"}, "file 1: missing (raw -2)"},
      {{ErrorCategory::Archive, 7, 0, ""}, "archive 7: "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.ToString(), c.expected);

  const struct {
    jni::JavaError java;
    Error expected;
  } java[] = {
      {{jni::JavaErrorKind::Exception, "java.lang.IllegalStateException", "boom"},
       {ErrorCategory::Java, 1, 0, "java.lang.IllegalStateException: boom"}},
      {jni::NoVmError(), {ErrorCategory::Java, 2, 0, "no Java VM"}},
      {jni::UsageError("2 arguments for 1"), {ErrorCategory::Java, 3, 0, "2 arguments for 1"}},
  };
  for (const auto& c : java) EXPECT_EQ(c.java.ToError(), c.expected) << c.expected.text;
}

// Tests that a result holds either its value or its error, move-only values and void included.
TEST(ErrorTest, ResultHoldsAValueOrTheError) {
  Result<std::unique_ptr<int>> value(std::make_unique<int>(7));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(**value, 7);
  std::unique_ptr<int> taken = std::move(value).value();
  EXPECT_EQ(*taken, 7);

  Result<std::string> failed(Error{ErrorCategory::Network, 3, 6, "no such host"});
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error().rawCode, 6);

  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> refused(Error{ErrorCategory::File, 2, 13, "denied"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "denied");
}

}  // namespace
}  // namespace ferry::platform
