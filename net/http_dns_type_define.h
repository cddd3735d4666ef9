#pragma once
// The modes of the DNS-over-HTTPS route, one per kind of traffic. Each consumer applies them:
// Disable never takes the route, Normal takes it after the normal route failed, Always takes it
// first (the hot-patch query treats Always like Disable).

#include <cstdint>

namespace Framework::Inner {

struct HttpDNSTypeDefine {
  static constexpr int32_t Disable = 0;
  static constexpr int32_t Normal = 1;
  static constexpr int32_t Always = 2;
};

}  // namespace Framework::Inner
