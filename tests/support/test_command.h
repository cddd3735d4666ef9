#pragma once
// The argument list that starts a program built with the tests (the test binary itself, a tool).
// A cross build's tests run under an emulator, and so must what they start: FERRY_TEST_EMULATOR
// (the build's emulator, its words separated by blanks; empty on a native build) comes first.

#include <sstream>
#include <string>
#include <vector>

namespace ferry::test {

inline std::vector<std::string> TestCommand(const std::string& program) {
  std::vector<std::string> words;
  std::istringstream emulator(FERRY_TEST_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.push_back(program);
  return words;
}

}  // namespace ferry::test
