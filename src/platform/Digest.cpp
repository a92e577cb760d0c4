#include "platform/Digest.h"

#include <openssl/evp.h>

#include <atomic>
#include <stdexcept>

namespace launcher {

namespace {

// Fetched once so that every digest skips the provider look-up that EVP_sha1() would repeat;
// process-wide like the library's default context they come from, as any thread makes digests.
std::atomic<EVP_MD*> Sha1Algorithm{nullptr};
std::atomic<EVP_MD*> Sha256Algorithm{nullptr};

}  // namespace

void FetchDigestAlgorithms() {
    if (!Sha1Algorithm.load()) Sha1Algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (!Sha256Algorithm.load()) Sha256Algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
}

void ReleaseDigestAlgorithms() {
    // The exchange leaves null behind, so a second release frees nothing and a later DigestContext
    // throws.
    EVP_MD_free(Sha1Algorithm.exchange(nullptr));
    EVP_MD_free(Sha256Algorithm.exchange(nullptr));
}

DigestContext::DigestContext(bool sha256) : context_(nullptr) {
    EVP_MD* algorithm = sha256 ? Sha256Algorithm.load() : Sha1Algorithm.load();
    EVP_MD_CTX* context = algorithm ? EVP_MD_CTX_new() : nullptr;
    if (!context || EVP_DigestInit_ex2(context, algorithm, nullptr) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here; null is
        // accepted.
        EVP_MD_CTX_free(context);
        throw std::runtime_error("the hash is not available");
    }
    context_ = context;
}

DigestContext::~DigestContext() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void DigestContext::Update(const void* data, size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

size_t DigestContext::Finish(unsigned char* out) {
    unsigned int size = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out, &size);
    return size;
}

}  // namespace launcher
