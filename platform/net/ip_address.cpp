/*
 * Converts addresses between text, socket structures and a family tag with raw bytes in network
 * order. Bytes an address does not use stay zero, which the defaulted comparison relies on.
 */
#include "ferry/platform/net/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace ferry::platform::net {

std::optional<IPAddress> IPAddress::TryParse(std::string_view text) {
  // "[::1]" becomes "::1", and "[]" becomes empty and is refused below.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // INET6_ADDRSTRLEN counts the terminator, so the text must be shorter than it.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::string s(text);  // inet_pton wants a terminated string
  IPAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes_.data()) == 1) {
    a.family_ = Family::V4;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes_.data()) == 1) {
    a.family_ = Family::V6;
    return a;
  }
  return std::nullopt;
}

std::optional<IPAddress> IPAddress::FromSockaddr(const sockaddr* address) {
  if (!address) return std::nullopt;
  IPAddress a;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(a.bytes_.data(), &in->sin_addr, 4);
    a.family_ = Family::V4;
    return a;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    // Port and scope id are not kept. An IPv4-mapped IPv6 address stays V6 and does not equal its
    // IPv4 form.
    std::memcpy(a.bytes_.data(), &in6->sin6_addr, 16);
    a.family_ = Family::V6;
    return a;
  }
  return std::nullopt;
}

std::string IPAddress::ToString() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  int af = family_ == Family::V4 ? AF_INET : AF_INET6;
  if (!inet_ntop(af, bytes_.data(), buffer, sizeof buffer)) return {};
  return buffer;
}

}  // namespace ferry::platform::net
