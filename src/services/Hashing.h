// SHA-1 and SHA-256 digests in lower-case hexadecimal: of a file, of a string, or fed piece by piece.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Digest.h"
#include "platform/Files.h"

namespace launcher {

// Any value other than Sha256 selects SHA-1.
enum HashKind : int { Sha1 = 0, Sha256 = 1 };

// Opened once at start-up before any thread starts, closed once at exit.
void OpenHashProviders();
void CloseHashProviders();

// One digest: created, fed any number of times, finished once. Throws std::runtime_error
// "the hash is not available" when the algorithm cannot be used.
class Hasher {
public:
    explicit Hasher(HashKind kind);
    void Update(const void* data, size_t size);
    std::string FinishHex();

private:
    DigestContext context_;
};

// What a file's hashing answers to: a flag it polls before every piece, throwing Cancelled once it
// is raised, and a counter it adds each piece's size to.
struct HashProgress {
    const std::atomic<bool>* stop = nullptr;
    std::atomic<int64_t>* counter = nullptr;
};

// The digest of a file read in 64 KiB pieces; an empty text when it cannot be opened.
std::string HashFile(const Path& path, HashKind kind, const HashProgress& progress = {});

std::string HashString(std::string_view bytes, HashKind kind);

// True for 40 or 64 hexadecimal digits in either case.
bool IsHexDigest(std::string_view text);
// True when the text has 64 characters; they are not examined.
bool IsSha256Digest(std::string_view text);

// Bytes as lower-case hexadecimal, and back; FromHex gives empty for text that is not lower-case
// hex of whole bytes.
std::string ToHex(std::string_view bytes);
std::string FromHex(std::string_view hex);

// The hash kind a digest text asks for.
inline HashKind KindOfDigest(std::string_view digest) {
    return IsSha256Digest(digest) ? Sha256 : Sha1;
}

}  // namespace launcher
