#include "ferry/platform/code_signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace ferry::platform {
namespace {

struct Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(BIO* b) const { BIO_free(b); }
};
// The overloads in Free let one alias serve these OpenSSL types; another handle type needs its own
// overload there.
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Reports the oldest queued OpenSSL error and then empties the queue, so that a later failure
// cannot pick up a stale cause. With nothing queued the result is just the text in what.
std::string OpenSslError(const char* what) {
  unsigned long code = ERR_get_error();
  char buf[256] = {0};
  if (code) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return std::string(what) + (code ? std::string(": ") + buf : std::string());
}

Owned<EVP_PKEY> ReadKey(const std::string& pem, bool isPrivate) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  EVP_PKEY* k = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                          : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  Owned<EVP_PKEY> key(k);
  // An RSA key, for example, parses without error, so the type has to be checked separately.
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::string WritePem(EVP_PKEY* key, bool isPrivate) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                     : PEM_write_bio_PUBKEY(bio.get(), key);
  if (ok != 1) return {};
  char* data = nullptr;
  // The bytes belong to the BIO, so they are copied out before it is freed on return.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

bool VerifyEd25519(const std::string& publicKeyPem, std::span<const uint8_t> data,
                   std::span<const uint8_t> signature, std::string* error) {
  auto key = ReadKey(publicKeyPem, false);
  if (!key) {
    if (error) *error = OpenSslError("not an Ed25519 public key");
    return false;
  }
  if (signature.size() != 64) {
    if (error) *error = "signature has " + std::to_string(signature.size()) + " bytes, not 64";
    return false;
  }
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; EVP refuses an explicit
  // digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    if (error) *error = OpenSslError("cannot start verification");
    return false;
  }
  // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so it is
  // compared with 1 and not used as a truth value.
  int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size());
  if (rc != 1) {
    if (error) *error = OpenSslError("signature does not match");
    return false;
  }
  return true;
}

bool IsEd25519PublicKey(const std::string& publicKeyPem) {
  const bool ok = ReadKey(publicKeyPem, false) != nullptr;
  ERR_clear_error();
  return ok;
}

std::vector<uint8_t> SignEd25519(const std::string& privateKeyPem, std::span<const uint8_t> data,
                                 std::string* error) {
  auto key = ReadKey(privateKeyPem, true);
  if (!key) {
    if (error) *error = OpenSslError("not an Ed25519 private key");
    return {};
  }
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // In and out: the buffer's capacity going in, the number of bytes written coming back.
  size_t len = 64;
  std::vector<uint8_t> sig(len);
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1) {
    if (error) *error = OpenSslError("cannot sign");
    return {};
  }
  sig.resize(len);
  return sig;
}

bool GenerateEd25519KeyPair(std::string& privateKeyPem, std::string& publicKeyPem) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) return false;
  Owned<EVP_PKEY> key(raw);
  // WritePem gives an empty text on failure, so when this returns false one of the two outputs may
  // still have been filled.
  privateKeyPem = WritePem(key.get(), true);
  publicKeyPem = WritePem(key.get(), false);
  return !privateKeyPem.empty() && !publicKeyPem.empty();
}

}  // namespace ferry::platform
