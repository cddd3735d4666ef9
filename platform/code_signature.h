#pragma once
// Detached Ed25519 signatures of code files (OpenSSL). The launcher verifies with a public key
// from the deployment settings; the content packer signs with the matching private key.
// Keys are PEM texts; a signature file holds the 64 raw signature bytes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ferry::platform {

// True when signature is a valid Ed25519 signature of data under publicKeyPem. Any malformed
// key or signature is simply not valid; the reason is returned in error when asked.
bool VerifyEd25519(const std::string& publicKeyPem, std::span<const uint8_t> data,
                   std::span<const uint8_t> signature, std::string* error = nullptr);

// True when publicKeyPem holds an Ed25519 public key that VerifyEd25519 can use.
bool IsEd25519PublicKey(const std::string& publicKeyPem);

// Signs data with privateKeyPem; empty on failure (reason in error).
std::vector<uint8_t> SignEd25519(const std::string& privateKeyPem, std::span<const uint8_t> data,
                                 std::string* error = nullptr);

// A new key pair as PEM texts (tools and tests).
bool GenerateEd25519KeyPair(std::string& privateKeyPem, std::string& publicKeyPem);

}  // namespace ferry::platform
