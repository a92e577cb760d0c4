// SHA-1 and SHA-256 through OpenSSL's libcrypto.
#pragma once

#include <cstddef>

namespace launcher {

// Fetches the two algorithms once; until then, or when a fetch failed, digests of that kind are
// not available. Call before any thread hashes, and release after the last one is done.
void FetchDigestAlgorithms();
void ReleaseDigestAlgorithms();

// One running digest. Throws std::runtime_error "the hash is not available" when the algorithm
// could not be fetched or the context cannot be made.
class DigestContext {
public:
    explicit DigestContext(bool sha256);
    ~DigestContext();
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    void Update(const void* data, size_t size);
    // Writes 20 or 32 bytes and gives their count.
    size_t Finish(unsigned char* out);

private:
    void* context_;
};

}  // namespace launcher
