/*
 * Computes digests through Hasher, a thin layer over the platform's digest context that returns
 * hexadecimal text. HashFile and HashString each run one Hasher from creation to FinishHex, which
 * may be called once. The hex helpers work without any digest.
 */
#include "services/Hashing.h"

#include <cstdlib>

#include "services/Errors.h"

namespace launcher {

namespace {

// Must stay a multiple of 32, the alignment HashFile asks aligned_alloc for.
constexpr size_t PieceSize = 65536;

// Memory from aligned_alloc has to go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

void OpenHashProviders() { FetchDigestAlgorithms(); }

void CloseHashProviders() { ReleaseDigestAlgorithms(); }

Hasher::Hasher(HashKind kind) : context_(kind == Sha256) {}

void Hasher::Update(const void* data, size_t size) { context_.Update(data, size); }

std::string Hasher::FinishHex() {
    // Sized for SHA-256; SHA-1 fills 20 of the 32 bytes, and the returned size decides whether 40
    // or 64 digits come out.
    unsigned char digest[32];
    const size_t size = context_.Finish(digest);
    return ToHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string ToHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte such as 0xAB could be negative and index outside Digits; as
        // unsigned it gives "ab".
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = Digits[byte >> 4];
        hex[2 * i + 1] = Digits[byte & 15];
    }
    return hex;
}

std::string FromHex(std::string_view hex) {
    const auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    if (hex.size() % 2 != 0) return bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        // One bad digit discards the bytes decoded so far, so a caller never gets a partial
        // result.
        if (high < 0 || low < 0) return {};
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string HashFile(const Path& path, HashKind kind, const HashProgress& progress) {
    Hasher hasher(kind);
    File file = File::OpenRead(path);
    // Empty text means the file did not open; an empty file still yields a full digest, that of no
    // bytes.
    if (!file.IsOpen()) return {};
    file.AdviseSequential();
    // One buffer per thread, kept for the thread's life: pools hash many small files in a row.
    thread_local std::unique_ptr<void, FreeDeleter> buffer(std::aligned_alloc(32, PieceSize));
    if (!buffer) throw std::bad_alloc();
    for (;;) {
        // Polling here means that at most the piece already in progress is finished after the flag
        // is raised.
        if (progress.stop && progress.stop->load(std::memory_order_relaxed)) throw Cancelled();
        // A read error ends the digest like the end of the file; callers compare digests.
        const long long got = file.Read(buffer.get(), PieceSize);
        if (got <= 0) break;
        hasher.Update(buffer.get(), static_cast<size_t>(got));
        if (progress.counter) progress.counter->fetch_add(got, std::memory_order_relaxed);
    }
    return hasher.FinishHex();
}

std::string HashString(std::string_view bytes, HashKind kind) {
    Hasher hasher(kind);
    hasher.Update(bytes.data(), bytes.size());
    return hasher.FinishHex();
}

bool IsHexDigest(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool IsSha256Digest(std::string_view text) { return text.size() == 64; }

}  // namespace launcher
