// Ed25519 signatures through OpenSSL's libcrypto: the release documents a publisher signs with an
// offline private key and every launcher checks against the public keys it was built with.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

inline constexpr size_t SignatureSize = 64;
inline constexpr size_t RawPublicKeySize = 32;

// True when `signature` (64 raw bytes) is the Ed25519 signature of `message` under the public key
// `publicKeyPem` (a PEM "PUBLIC KEY" as `openssl pkey -pubout` writes it). A key that cannot be
// read, or is not an Ed25519 key, verifies nothing.
bool VerifySignature(std::string_view publicKeyPem, std::string_view message,
                     std::string_view signature);

// The 64-byte Ed25519 signature of `message` under the private key `privateKeyPem` (a PEM
// "PRIVATE KEY" as `openssl genpkey -algorithm ed25519` writes it). Throws std::runtime_error when
// the key cannot be read or is not an Ed25519 key.
std::string SignMessage(std::string_view privateKeyPem, std::string_view message);

// The raw 32 bytes of the Ed25519 public key of a PEM key of either half, as documents name keys;
// empty when it is not a readable Ed25519 key.
std::string RawPublicKey(std::string_view pem);

// VerifySignature for a key given as its raw 32 bytes.
bool VerifyRawSignature(std::string_view rawPublicKey, std::string_view message,
                        std::string_view signature);

// A fresh key pair, both halves in PEM.
struct SigningKeyPair {
    std::string privateKeyPem;
    std::string publicKeyPem;
};
SigningKeyPair MakeSigningKeyPair();

}  // namespace launcher
