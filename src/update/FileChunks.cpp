/*
 * Encodes and decodes two kinds of binary document, a file's chunk list and the table that names
 * such lists, and builds the paths they are served under. Writers append fields to one string and
 * compress it at the end; they do no range or order checks of their own, so callers must pass
 * sorted refs and consistent chunks. Readers decompress the whole document first, then walk it
 * front to back and throw at the first thing that does not fit. Writer and reader must agree field
 * by field, so a change to one needs the same change in the other.
 */
#include "update/FileChunks.h"

#include <cstring>
#include <stdexcept>

#include "platform/Zstd.h"
#include "services/Hashing.h"

namespace launcher {

namespace {

// The version byte is part of this magic, so another version is refused as an unknown header.
// ListMagic leaves it out because its reader accepts two versions.
constexpr std::string_view ListsMagic("ZECI\x01", 5);
constexpr std::string_view ListMagic("ZECL", 4);
constexpr size_t KeyBytes = 8;
// Shorter digests would match chunks of other content too often; the whole file's digest would
// catch it, at the cost of downloading the file again. The compact form's readers match sizes too.
constexpr unsigned FewestDigestBytes = 6;
constexpr unsigned FewestCompactDigestBytes = 4;
constexpr int DocumentLevel = 19;

// Being noreturn, it can also end a function that must give a value, as in Varint.
[[noreturn]] void Refuse(const char* what) { throw std::runtime_error(std::string("chunk list: ") + what); }

// Lowest byte first: 0x0102 in 4 bytes is 02 01 00 00. Bits above `bytes` are dropped silently.
void PutNumber(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes AC 02,
// and 0 is one zero byte.
void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Reads a decoded document front to back; every read past its end refuses it.
class Reader {
public:
    // Holds only a view, so the decoded string must outlive the reader.
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    std::string_view Take(size_t size) {
        if (size > rest_.size()) Refuse("cut short");
        const std::string_view taken = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return taken;
    }
    uint64_t Number(size_t bytes) {
        const std::string_view raw = Take(bytes);
        uint64_t value = 0;
        // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
        // spoil the higher bits.
        for (size_t i = 0; i < bytes; ++i) value |= uint64_t{static_cast<unsigned char>(raw[i])} << (8 * i);
        return value;
    }
    uint64_t Varint() {
        uint64_t value = 0;
        // At most five bytes, so up to 35 bits: a result may exceed 32 bits, and callers check its
        // range before narrowing it.
        for (unsigned shift = 0; shift < 35; shift += 7) {
            const auto byte = static_cast<unsigned char>(Take(1)[0]);
            value |= uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return value;
        }
        Refuse("a size is too long");
    }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

std::string Decoded(std::string_view served) {
    // The size the frame claims is bounded before anything is allocated for it.
    const int64_t size = ZstdFrameContentSize(served);
    if (size < 0 || size > ChunkListLimit) Refuse("not a frame of a usable size");
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!ZstdDecompressExact(served, bytes.data(), bytes.size())) Refuse("damaged");
    return bytes;
}

}  // namespace

std::string ChunkListPath(std::string_view sha256) {
    return "/content/chunks/lists/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256) + ".zst";
}

std::string ChunkPackPath(std::string_view sha256) {
    return "/content/chunks/packs/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256) + ".pack";
}

// The result points into `digest` and is valid only as long as its bytes are.
std::string_view ListKey(std::string_view digest) { return digest.substr(0, 2 * KeyBytes); }

std::string WriteChunkLists(const std::vector<ChunkListRef>& refs) {
    std::string out(ListsMagic);
    PutNumber(out, refs.size(), 4);
    for (const ChunkListRef& ref : refs) {
        out += FromHex(ref.prefix);
        out += FromHex(ref.sha256);
        PutNumber(out, ref.size, 4);
    }
    return ZstdCompress(out, DocumentLevel);
}

std::vector<ChunkListRef> ReadChunkLists(std::string_view served) {
    const std::string bytes = Decoded(served);
    Reader in(bytes);
    if (in.Take(ListsMagic.size()) != ListsMagic) Refuse("unknown header");
    const uint64_t count = in.Number(4);
    // A ref takes 8 + 32 + 4 = 44 bytes, so a 100-byte document can hold 2 at most. This bounds
    // the allocation below; Take and AtEnd settle the exact length.
    if (count > bytes.size() / (KeyBytes + 36)) Refuse("more lists than bytes");
    std::vector<ChunkListRef> refs(static_cast<size_t>(count));
    for (size_t i = 0; i < refs.size(); ++i) {
        refs[i].prefix = ToHex(in.Take(KeyBytes));
        refs[i].sha256 = ToHex(in.Take(32));
        refs[i].size = static_cast<uint32_t>(in.Number(4));
        // Equal prefixes are refused too, so a key names at most one list.
        if (i > 0 && refs[i].prefix <= refs[i - 1].prefix) Refuse("lists out of order");
    }
    if (!in.AtEnd()) Refuse("bytes after the lists");
    return refs;
}

std::string WriteChunkList(const ChunkedFile& file, unsigned digestBytes, ListForm form) {
    std::string out(ListMagic);
    out += form == ListForm::Compact ? '\x02' : '\x01';
    PutNumber(out, file.sizes.min, 4);
    PutNumber(out, file.sizes.average, 4);
    PutNumber(out, file.sizes.max, 4);
    PutNumber(out, digestBytes, 1);
    PutNumber(out, static_cast<uint64_t>(file.size), 8);
    out += FromHex(file.pack);
    PutNumber(out, file.chunks.size(), 4);
    // The reader steps by exactly `digestBytes`, so a shorter digest here would shift every field
    // after it.
    for (const Chunk& chunk : file.chunks) out += FromHex(chunk.sha256).substr(0, digestBytes);
    for (const Chunk& chunk : file.chunks) PutVarint(out, chunk.size);
    for (const Chunk& chunk : file.chunks) {
        if (form == ListForm::First) {
            PutVarint(out, chunk.stored);
        } else {
            // Signed, because a frame can be smaller than its chunk. For a chunk of 1000 bytes, a
            // frame of 1013 is written as 26 and one of 990 as 19.
            const int64_t more = int64_t{chunk.stored} - int64_t{chunk.size};
            PutVarint(out, more < 0 ? (static_cast<uint64_t>(-more) << 1) - 1 : static_cast<uint64_t>(more) << 1);
        }
    }
    return ZstdCompress(out, DocumentLevel);
}

ChunkedFile ReadChunkList(std::string_view served) {
    const std::string bytes = Decoded(served);
    Reader in(bytes);
    if (in.Take(ListMagic.size()) != ListMagic) Refuse("unknown header");
    const uint64_t version = in.Number(1);
    if (version != 1 && version != 2) Refuse("unknown header");
    const bool compact = version == 2;
    ChunkedFile file;
    file.sizes.min = static_cast<uint32_t>(in.Number(4));
    file.sizes.average = static_cast<uint32_t>(in.Number(4));
    file.sizes.max = static_cast<uint32_t>(in.Number(4));
    if (!AreUsableChunkSizes(file.sizes)) Refuse("unusable sizes");
    const auto digestBytes = static_cast<unsigned>(in.Number(1));
    if (digestBytes < (compact ? FewestCompactDigestBytes : FewestDigestBytes) || digestBytes > 32) {
        Refuse("unusable digest length");
    }
    const uint64_t size = in.Number(8);
    if (size > static_cast<uint64_t>(INT64_MAX)) Refuse("a file's size is out of range");
    file.size = static_cast<int64_t>(size);
    file.pack = ToHex(in.Take(32));
    // The count must fit both the file's size and the bytes at hand before it sizes the vector:
    // 10000 bytes cut with a minimum of 4096 allow 10000 / 4096 + 1 = 3 chunks.
    const uint64_t count = in.Number(4);
    // Each chunk but the last is at least `min` bytes, and none is empty.
    if ((size == 0) != (count == 0) || count > size / file.sizes.min + 1 || count > bytes.size() / digestBytes) {
        Refuse("a file's chunk count is out of range");
    }
    file.chunks.resize(static_cast<size_t>(count));
    // From here `sha256` holds only the first `digestBytes` bytes in hex, so compare it as a
    // prefix of a full digest.
    for (Chunk& chunk : file.chunks) chunk.sha256 = ToHex(in.Take(digestBytes));
    uint64_t left = size;
    for (Chunk& chunk : file.chunks) {
        const uint64_t length = in.Varint();
        if (length == 0 || length > file.sizes.max) Refuse("a chunk's size is out of range");
        // Checked before the subtraction, since `left` is unsigned and would wrap.
        if (length > left) Refuse("the chunks are larger than their file");
        chunk.size = static_cast<uint32_t>(length);
        left -= length;
    }
    if (left != 0) Refuse("the chunks are smaller than their file");
    for (Chunk& chunk : file.chunks) {
        uint64_t stored = in.Varint();
        if (compact) {
            // Zigzag: even values are bytes more than the chunk, odd ones bytes fewer.
            const uint64_t more = stored >> 1;
            // A difference that would leave no bytes or pass the limit becomes 0, which the check
            // below refuses, so the arithmetic cannot wrap. For a chunk of 1000, 19 gives 1000 - 9
            // - 1 = 990.
            if (stored & 1) {
                stored = more + 1 >= chunk.size ? 0 : chunk.size - more - 1;
            } else {
                stored = more > StoredSizeLimit(chunk.size) ? 0 : chunk.size + more;
            }
        }
        if (stored == 0 || stored > StoredSizeLimit(chunk.size)) Refuse("a chunk's stored size is out of range");
        chunk.stored = static_cast<uint32_t>(stored);
    }
    if (!in.AtEnd()) Refuse("bytes after the chunks");
    return file;
}

// Frames of 5, 7 and 4 bytes give 0, 5, 12, 16. With the extra last entry, frame i always spans
// offsets[i] to offsets[i + 1]; a file without chunks gives just 0.
std::vector<int64_t> PackOffsets(const ChunkedFile& file) {
    std::vector<int64_t> offsets;
    offsets.reserve(file.chunks.size() + 1);
    int64_t at = 0;
    for (const Chunk& chunk : file.chunks) {
        offsets.push_back(at);
        at += chunk.stored;
    }
    offsets.push_back(at);
    return offsets;
}

}  // namespace launcher
