#include "ferry/platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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
      {{ErrorCategory::Network, 2, 0, "HTTP/1.1 404 Not Found", 404}, "network 2: HTTP/1.1 404 Not Found (status 404)"},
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

// Tests that a failed system call becomes a storage error coded from its errno, which it keeps,
// with the text the call's description and the system's own words.
TEST(ErrorTest, FromErrnoCodesTheErrnoAndKeepsIt) {
  const struct {
    int err;
    StorageCode code;
  } cases[] = {
      {ENOSPC, StorageCode::Full},     {EDQUOT, StorageCode::Full},      {EFBIG, StorageCode::Full},
      {EACCES, StorageCode::Denied},   {EPERM, StorageCode::Denied},     {EROFS, StorageCode::Denied},
      {ENOENT, StorageCode::NotFound}, {ENOTDIR, StorageCode::NotFound}, {EIO, StorageCode::Failed},
      {EISDIR, StorageCode::Failed},
  };
  for (const auto& c : cases) {
    const Error e = Error::FromErrno(c.err, "cannot write /d/a.bin");
    EXPECT_TRUE(e.Is(ErrorCategory::Storage, c.code)) << c.err << ": " << e.ToString();
    EXPECT_EQ(e.rawCode, c.err);
    EXPECT_EQ(e.text, std::string("cannot write /d/a.bin: ") + std::strerror(c.err));
  }
}

Result<int> Half(int n) {
  if (n % 2) return Error::Of(ErrorCategory::Parse, ParseCode::Value, std::to_string(n) + " is odd");
  return n / 2;
}

Result<int> Quarter(int n) {
  FERRY_TRY_ASSIGN(half, Half(n));
  return Half(half);
}

Result<void> CheckQuarter(int n) {
  FERRY_TRY(Quarter(n));
  return {};
}

// Tests that the try helpers pass the first error on and the value through.
TEST(ErrorTest, TryPassesTheFirstErrorOn) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().text, "3 is odd");
  EXPECT_EQ(Quarter(5).error().text, "5 is odd");
  EXPECT_TRUE(CheckQuarter(4).ok());
  EXPECT_EQ(CheckQuarter(10).error().text, "5 is odd");
}

}  // namespace
}  // namespace ferry::platform
