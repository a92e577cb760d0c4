/*
 * Checks and makes Ed25519 signatures and converts their keys with OpenSSL's EVP calls. Both ways
 * of checking end in Verify, one with a key parsed from PEM by ReadKey, the other with a key built
 * from raw bytes. A check answers false on any failure, whereas signing and key making throw and
 * RawPublicKey gives an empty string. Nothing is kept between calls: the smart pointers free each
 * OpenSSL object on every way out.
 */
#include "platform/Signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace launcher {

namespace {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Bio = std::unique_ptr<BIO, FreeBio>;
using Context = std::unique_ptr<EVP_MD_CTX, FreeContext>;

// Reads one PEM key of either half; null when it is not a readable Ed25519 key.
Key ReadKey(std::string_view pem, bool isPrivate) {
    // BIO_new_mem_buf takes an int length and reads a negative one as a NUL-terminated string, so
    // a size that does not fit is refused before the cast.
    if (pem.size() > INT_MAX) return nullptr;
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                      : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // The PEM readers accept other key types too: an RSA key, say, is read without error and
    // dropped here, so callers need only test for null.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

// The PEM text a writer puts into a memory buffer.
template <typename Write>
std::string WritePem(Write write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) throw std::runtime_error("cannot write a key");
    char* data = nullptr;
    // `data` points into memory the BIO owns, so the text is copied out before `bio` is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

const auto* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// True when `signature` is Ed25519's signature of `message` under `key`.
bool Verify(const Key& key, std::string_view message, std::string_view signature) {
    if (signature.size() != SignatureSize) return false;
    Context context(EVP_MD_CTX_new());
    // ReadKey's null is caught here, which lets callers pass its result on untested. The calls
    // below are compared with 1 because OpenSSL can also report errors as negative values, which
    // would count as true.
    if (!key || !context) return false;
    // Ed25519 hashes the message itself: no digest is named, and the whole message goes in one call.
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), Bytes(signature), signature.size(), Bytes(message),
                            message.size()) == 1;
}

}  // namespace

bool VerifySignature(std::string_view publicKeyPem, std::string_view message,
                     std::string_view signature) {
    return Verify(ReadKey(publicKeyPem, false), message, signature);
}

bool VerifyRawSignature(std::string_view rawPublicKey, std::string_view message,
                        std::string_view signature) {
    if (rawPublicKey.size() != RawPublicKeySize) return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(rawPublicKey),
                                              rawPublicKey.size()));
    return Verify(key, message, signature);
}

std::string RawPublicKey(std::string_view pem) {
    Key key = ReadKey(pem, false);
    // A private key also yields its public half, so either PEM of a pair gives the same 32 bytes.
    if (!key) key = ReadKey(pem, true);
    std::string raw(RawPublicKeySize, '\0');
    // Goes in as the room in `raw` and comes back as the number of bytes written.
    size_t size = raw.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                            &size) != 1 ||
        size != RawPublicKeySize) {
        return {};
    }
    return raw;
}

std::string SignMessage(std::string_view privateKeyPem, std::string_view message) {
    const Key key = ReadKey(privateKeyPem, true);
    if (!key) throw std::runtime_error("not an Ed25519 private key in PEM form");
    Context context(EVP_MD_CTX_new());
    std::string signature(SignatureSize, '\0');
    size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       Bytes(message), message.size()) != 1 ||
        size != SignatureSize) {
        throw std::runtime_error("cannot sign");
    }
    return signature;
}

SigningKeyPair MakeSigningKeyPair() {
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) throw std::runtime_error("cannot make a key");
    SigningKeyPair pair;
    // Without a cipher the private key is written unencrypted, so ReadKey needs no passphrase for
    // it.
    pair.privateKeyPem = WritePem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    pair.publicKeyPem = WritePem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
    return pair;
}

}  // namespace launcher
