#pragma once
// The seed of a test's random choices (kill moments, pauses, generated data). It is printed, so a
// failing run can be repeated: FERRY_TEST_SEED=<n>, or --gtest_random_seed=<n>; otherwise fresh.

#include <cstdint>

namespace ferry::test {

uint32_t TestSeed();

}  // namespace ferry::test
