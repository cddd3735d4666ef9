#pragma once
// NimboSDKError: the value every SDK failure callback receives. The four texts may be absent
// (JSON null or a missing key); the text form leaves absent parts out.

#include <cstdint>
#include <optional>
#include <string>

#include "ferry/platform/json.h"

namespace NimboNS {

struct NimboSDKError {
  std::optional<std::string> errorDomain;
  int32_t domainCode = 0;
  std::optional<std::string> domainMessage;
  int32_t clientCode = 0;
  std::optional<std::string> clientMessage;
  std::optional<std::string> exception;

  NimboSDKError() = default;
  NimboSDKError(std::optional<std::string> errorDomain, int32_t domainCode, std::optional<std::string> domainMessage,
                int32_t clientCode, std::optional<std::string> clientMessage, std::optional<std::string> exception);

  // "{errorDomain=D,domainCode=5, domainMessage=m, clientCode=7, clientMessage=c, exception=x}"
  std::string ToString() const;
};

// Errors made in the program itself carry this domain.
inline constexpr const char* kClientErrorDomain = "OrbitaneErrorDomainClient";

void to_json(ferry::platform::Json& j, const NimboSDKError& e);
void from_json(const ferry::platform::Json& j, NimboSDKError& e);

}  // namespace NimboNS
