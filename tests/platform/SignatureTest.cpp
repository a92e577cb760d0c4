#include "platform/Signature.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

// The first test vector of RFC 8032 (section 7.1, TEST 1): its secret and public key wrapped in
// PEM, and the signature of the empty message.
constexpr char Rfc8032Private[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";
constexpr char Rfc8032Public[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
    "-----END PUBLIC KEY-----\n";
constexpr char Rfc8032Signature[] =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
    "46bd25bf5f0595bbe24655141438e7a100b";

std::string Hex(const std::string& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) hex += {Digits[c >> 4], Digits[c & 15]};
    return hex;
}

TEST(SignatureTest, SignsAndVerifiesThePublishedVector) {
    const std::string signature = SignMessage(Rfc8032Private, "");
    EXPECT_EQ(Hex(signature), Rfc8032Signature);
    EXPECT_TRUE(VerifySignature(Rfc8032Public, "", signature));
}

TEST(SignatureTest, RefusesAnyChangeAndAnyOtherKey) {
    const SigningKeyPair pair = MakeSigningKeyPair();
    const std::string message = "#ZE-RELEASE 1\nrelease\t7\n";
    const std::string signature = SignMessage(pair.privateKeyPem, message);
    ASSERT_TRUE(VerifySignature(pair.publicKeyPem, message, signature));

    std::string flipped = signature;
    flipped[10] ^= 1;
    EXPECT_FALSE(VerifySignature(pair.publicKeyPem, message, flipped));
    EXPECT_FALSE(VerifySignature(pair.publicKeyPem, message + "x", signature));
    EXPECT_FALSE(VerifySignature(pair.publicKeyPem, message, signature.substr(1)));
    EXPECT_FALSE(VerifySignature(Rfc8032Public, message, signature));
    // A key that is not a public Ed25519 key in PEM verifies nothing.
    EXPECT_FALSE(VerifySignature(pair.privateKeyPem, message, signature));
    EXPECT_FALSE(VerifySignature("not a key", message, signature));
    EXPECT_THROW(SignMessage(pair.publicKeyPem, message), std::runtime_error);
}

}  // namespace
}  // namespace launcher
