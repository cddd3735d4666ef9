#pragma once
// Runs an engine callback so that an exception it throws is logged and goes no further: one
// faulty component must not take the frame loop down.

#include <exception>
#include <string>
#include <type_traits>

#include "ferry/platform/log.h"

namespace ferry::platform {

template <class Fn>
auto SafeCall(const std::string& what, Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  try {
    return fn();
  } catch (const std::exception& e) {
    Log::Error(what + " threw: " + e.what());
  } catch (...) {
    Log::Error(what + " threw an unknown exception");
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace ferry::platform
