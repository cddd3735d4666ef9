#pragma once
// ApiError: how a hot-patch query failed. Transport failures carry the HTTP status (0 when no
// answer came); an unreadable answer has code -1; a refusal carries the server's own code.

#include <cstdint>
#include <string>

#include "ferry/net/hotpatch/hot_patch_records.h"

namespace CorvelHotPatchNS {

struct ApiError {
  ApiError(bool httpError, int32_t code, std::string msg) : httpError(httpError), code(code), msg(std::move(msg)) {}

  bool httpError;
  int32_t code;
  std::string msg;

  static ApiError HttpError(int32_t c, const std::string& m) { return ApiError(true, c, m); }
  static ApiError JsonFormatError(const std::string& jsonStr) {
    return ApiError(false, -1, "json could nbt match to object" + jsonStr);
  }
  static ApiError ReturnError(const State& state) { return ApiError(false, state.code, state.msg); }
};

}  // namespace CorvelHotPatchNS
