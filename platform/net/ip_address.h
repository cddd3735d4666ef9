#pragma once
// An IPv4 or IPv6 address, parsed from and printed to its usual text form (dotted quad for IPv4,
// RFC 5952 for IPv6). Parsing is strict: "10.0.0.1" is an address, "10.1" and host names are not.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace ferry::platform::net {

class IPAddress {
 public:
  enum class Family { V4, V6 };

  // An IPv6 literal may come in URL brackets ("[::1]").
  static std::optional<IPAddress> TryParse(std::string_view text);
  // From an AF_INET or AF_INET6 socket address; nothing for other families.
  static std::optional<IPAddress> FromSockaddr(const sockaddr* address);

  Family family() const { return family_; }
  std::string ToString() const;
  bool operator==(const IPAddress&) const = default;

 private:
  Family family_ = Family::V4;
  std::array<uint8_t, 16> bytes_{};  // IPv4 uses the first four
};

}  // namespace ferry::platform::net
