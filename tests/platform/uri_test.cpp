#include "ferry/platform/uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ferry::platform {
namespace {

// Tests that both forms of the host come out of every shape of URL the transports meet: the name
// lookup gets an IPv6 literal bare, the download finds it in its URL again with its brackets.
TEST(UriTest, HostKeepsOrStripsTheBracketsOfIPv6) {
  const struct {
    const char* url;
    const char* keep;  // nullptr: no host
    const char* strip;
  } cases[] = {
      {"https://cdn.example.com/pkg/a.zip", "cdn.example.com", "cdn.example.com"},
      {"http://127.0.0.1:8080/api?x=1#f", "127.0.0.1", "127.0.0.1"},
      {"https://user:secret@cdn.example.com:443/p", "cdn.example.com", "cdn.example.com"},
      {"https://a@b@cdn.example.com/p", nullptr, nullptr},
      {"https://[::1]:8080/api", "[::1]", "::1"},
      {"http://u:p@[2001:db8::7]/x", "[2001:db8::7]", "2001:db8::7"},
      {"https://[::1/x", nullptr, nullptr},
      {"cdn.example.com/pkg/a.zip", "cdn.example.com", "cdn.example.com"},
      {"cdn.example.com:8080/x", "cdn.example.com", "cdn.example.com"},
      {"[::1]:9/x", "[::1]", "::1"},
      {"ftp://mirror.example.org/a", "mirror.example.org", "mirror.example.org"},
      {"https://cdn.example.com/Big Pack/热更.zip?v=1 2", "cdn.example.com", "cdn.example.com"},
      {"HTTPS://Cdn.Example.COM", "Cdn.Example.COM", "Cdn.Example.COM"},
      {"/getBunble", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"https://user@/x", nullptr, nullptr},
      {"https://host:99999/", nullptr, nullptr},
      {"https://bad host/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto expect = [&](Brackets brackets, const char* want) {
      const auto host = UriHost(c.url, brackets);
      if (want) {
        ASSERT_TRUE(host) << c.url << ": " << host.error().text;
        EXPECT_EQ(*host, want) << c.url;
      } else {
        ASSERT_FALSE(host) << c.url << " -> " << *host;
        const std::string& why = host.error().text;
        EXPECT_EQ(host.error().category, ErrorCategory::Parse);
        EXPECT_NE(host.error().rawCode, 0) << why;  // libcurl's own code
        EXPECT_EQ(why.rfind(std::string("cannot read the host of \"") + c.url + "\": ", 0), 0u) << why;
        EXPECT_GT(why.size(), std::string("cannot read the host of \"\": ").size() + std::string(c.url).size()) << why;
      }
    };
    expect(Brackets::Keep, c.keep);
    expect(Brackets::Strip, c.strip);
  }
}

}  // namespace
}  // namespace ferry::platform
