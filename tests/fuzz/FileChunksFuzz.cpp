// A file's chunk list, and the document that names the lists, on any bytes: the first byte chooses
// which is read, the rest is sent zstd-compressed as a server sends them. Either reading throws
// its runtime_error, or what it gives can be patched with: chunks that are never empty, within
// the list's sizes, that add up to the file, with frames zstd could have made, and a pack whose
// offsets cover every frame; names in order that write back to the same document.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Zstd.h"
#include "update/Chunker.h"
#include "update/FileChunks.h"

namespace launcher {
namespace {

bool IsLowerHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void CheckList(std::string_view served) {
    const ChunkedFile file = ReadChunkList(served);
    fuzz::Check(AreUsableChunkSizes(file.sizes), "kept sizes can be cut with");
    fuzz::Check(file.pack.size() == 64 && IsLowerHex(file.pack), "the pack is named by a SHA-256");
    int64_t total = 0;
    for (const Chunk& chunk : file.chunks) {
        fuzz::Check(chunk.size > 0 && chunk.size <= file.sizes.max, "chunk sizes are bounded");
        fuzz::Check(chunk.stored > 0 && chunk.stored <= StoredSizeLimit(chunk.size), "frame sizes are bounded");
        fuzz::Check(chunk.sha256.size() >= 8 && chunk.sha256.size() <= 64 && IsLowerHex(chunk.sha256),
                    "chunk digests are the first bytes of a SHA-256");
        total += chunk.size;
    }
    fuzz::Check(total == file.size, "chunks add up to their file");
    const std::vector<int64_t> offsets = PackOffsets(file);
    fuzz::Check(offsets.size() == file.chunks.size() + 1, "every frame has its place in the pack");
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        fuzz::Check(offsets[i + 1] - offsets[i] == file.chunks[i].stored, "frames follow each other in the pack");
    }
}

void CheckLists(std::string_view served) {
    const std::vector<ChunkListRef> refs = ReadChunkLists(served);
    for (size_t i = 0; i < refs.size(); ++i) {
        fuzz::Check(refs[i].prefix.size() == 16 && IsLowerHex(refs[i].prefix), "keys are 8 bytes of a digest");
        fuzz::Check(refs[i].sha256.size() == 64 && IsLowerHex(refs[i].sha256), "lists are named by a SHA-256");
        fuzz::Check(i == 0 || refs[i - 1].prefix < refs[i].prefix, "keys are in order");
    }
    const std::vector<ChunkListRef> again = ReadChunkLists(WriteChunkLists(refs));
    fuzz::Check(again.size() == refs.size(), "the names write back as they were read");
    for (size_t i = 0; i < refs.size(); ++i) {
        fuzz::Check(again[i].prefix == refs[i].prefix && again[i].sha256 == refs[i].sha256 &&
                        again[i].size == refs[i].size,
                    "the names write back as they were read");
    }
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string served =
        launcher::ZstdCompress(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 1);
    try {
        if (data[0] % 2 == 0) {
            launcher::CheckList(served);
        } else {
            launcher::CheckLists(served);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
