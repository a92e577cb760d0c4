// The chunk index parser on any bytes, fed whole and in pieces cut where the input says: both give
// the same files or the same error, and every file it keeps can be assembled as listed: its
// chunks' sizes are within the index's bounds and add up to the file's size.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "services/Hashing.h"
#include "update/ChunkIndex.h"
#include "update/Index.h"

namespace launcher {
namespace {

std::string Outcome(std::string_view text, size_t piece) {
    ChunkIndexParser parser;
    std::string out;
    try {
        for (size_t at = 0; at < text.size(); at += piece) {
            const std::string_view part = text.substr(at, piece);
            parser.Feed(part.data(), part.size());
        }
        const ChunkIndex index = parser.Finish();
        fuzz::Check(AreUsableChunkSizes(index.sizes), "kept sizes can be cut with");
        for (const auto& [path, file] : index.files) {
            fuzz::Check(IsSafeEntryPath(path) && !IsLauncherOwnPath(path), "kept paths are safe");
            fuzz::Check(IsHexDigest(file.digest), "kept digests are digests");
            int64_t total = 0;
            for (const Chunk& chunk : file.chunks) {
                fuzz::Check(chunk.size > 0 && chunk.size <= index.sizes.max, "chunk sizes are bounded");
                fuzz::Check(chunk.stored > 0 && chunk.stored <= StoredSizeLimit(chunk.size),
                            "stored sizes are bounded");
                fuzz::Check(chunk.sha256.size() == 64, "chunk digests are SHA-256");
                total += chunk.size;
            }
            fuzz::Check(total == file.size, "chunks add up to their file");
            out += path + '\t' + std::to_string(file.chunks.size()) + '\n';
        }
    } catch (const std::exception& error) {
        out = std::string("error: ") + error.what();
    }
    return out;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    launcher::fuzz::CheckPiecesAgree(data, size, launcher::Outcome);
    return 0;
}
