#include <gtest/gtest.h>

#include "platform/log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ferry::platform::Log::SetConsoleEnabled(getenv("FERRY_TEST_LOG") != nullptr);
  return RUN_ALL_TESTS();
}
