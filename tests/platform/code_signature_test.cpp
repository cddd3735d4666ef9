/*
 * Signs a byte string with a fresh Ed25519 key and checks that verification accepts exactly that
 * key, data and signature. Each case then spoils one of the three, and must be refused with a
 * reason.
 */
#include "ferry/platform/code_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferry::platform {
namespace {

std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

TEST(CodeSignatureTest, SignedBytesVerifyAndAnyChangeIsRefused) {
  std::string priv, pub, otherPriv, otherPub;
  ASSERT_TRUE(GenerateEd25519KeyPair(priv, pub));
  ASSERT_TRUE(GenerateEd25519KeyPair(otherPriv, otherPub));
  // The literal is split because "E" is a hex digit and would otherwise be read as part of the
  // \x7f escape.
  auto code = B("\x7f" "ELF pretend code");
  auto sig = SignEd25519(priv, code);
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_TRUE(VerifyEd25519(pub, code, sig));

  auto tampered = code;
  tampered.back() ^= 1;
  auto badSig = sig;
  badSig[0] ^= 1;
  struct Case {
    const char* what;
    std::string key;
    std::vector<uint8_t> data, sig;
  } cases[] = {
      {"tampered code", pub, tampered, sig},
      {"tampered signature", pub, code, badSig},
      {"other key", otherPub, code, sig},
      {"short signature", pub, code, {sig.begin(), sig.begin() + 10}},
      {"garbage key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", code, sig},
      {"private key given as public", priv, code, sig},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(VerifyEd25519(c.key, c.data, c.sig, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // A public key cannot sign; the failure shows as an empty signature.
  EXPECT_TRUE(SignEd25519(pub, code).empty());
}

}  // namespace
}  // namespace ferry::platform
