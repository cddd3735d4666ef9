/*
 * Takes the seed from the first source that gives one: a non-empty environment variable, then a
 * non-zero googletest flag, then the system's random device.
 */
#include "tests/support/random_seed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace ferry::test {

uint32_t TestSeed() {
  uint32_t seed = 0;
  if (const char* env = std::getenv("FERRY_TEST_SEED"); env && *env) {
    seed = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
  } else if (int flag = GTEST_FLAG_GET(random_seed); flag != 0) {
    seed = static_cast<uint32_t>(flag);
  } else {
    seed = std::random_device{}();
  }
  // Flushed at once, so a later crash cannot lose the line in the buffer.
  std::printf("random seed %u (repeat with FERRY_TEST_SEED=%u)\n", seed, seed);
  std::fflush(stdout);
  ::testing::Test::RecordProperty("random_seed", std::to_string(seed));
  return seed;
}

}  // namespace ferry::test
