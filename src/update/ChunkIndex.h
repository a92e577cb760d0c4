// The chunk index: for each published file, the chunks it is made of, so that a launcher can build
// the new version of a file from the chunks it already holds and download only the others.
//
// Chunks are stored once each, compressed as one zstd frame, under the SHA-256 of their bytes:
//   /content/chunks/<first two hex digits>/<sha256>.zst
// The index, "/content/chunks/chunks.txt", is UTF-8 text with one LF after each line:
//   #ZE-CHUNKS 1
//   sizes<TAB>MIN<TAB>AVERAGE<TAB>MAX          how the files were cut (update/Chunker.h), once,
//                                             before any file
//   file<TAB>PATH<TAB>SIZE<TAB>DIGEST<TAB>N    a file as the content index lists it, then its N
//   <sha256><TAB>SIZE<TAB>STORED               chunks in order: the digest and size of the bytes,
//                                             and the size of the stored frame
// A chunk's offset is the sum of the sizes before it, and the sizes add up to the file's. The signed
// release lists the index like the other indexes; a launcher that does not know it never asks.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lines.h"
#include "update/Chunker.h"

namespace launcher {

inline constexpr std::string_view ChunkIndexMagic = "#ZE-CHUNKS 1";
inline constexpr std::string_view ChunkIndexPath = "/content/chunks/chunks.txt";

struct Chunk {
    // Of the bytes, lower-case hex: the whole SHA-256 in the chunk index, its first bytes in a
    // file's own chunk list (update/FileChunks.h).
    std::string sha256;
    uint32_t size = 0;    // bytes, 1 to the index's largest chunk
    uint32_t stored = 0;  // bytes of the zstd frame on the server
};

struct ChunkedFile {
    int64_t size = 0;
    std::string digest;  // the whole file's, as the content index has it
    std::vector<Chunk> chunks;
    ChunkSizes sizes;    // how it was cut
    // The SHA-256 of the pack that holds its chunks' frames in order (update/FileChunks.h); empty
    // when each chunk is stored on its own.
    std::string pack;
};

struct ChunkIndex {
    ChunkSizes sizes;
    std::map<std::string, ChunkedFile, std::less<>> files;  // by path as the content index writes it
};

// The path a chunk is fetched as from the service base or a mirror.
std::string ChunkStorePath(std::string_view sha256);

// The largest frame zstd makes of a chunk of `size` bytes; a stored size above it is refused.
uint32_t StoredSizeLimit(uint32_t size);

std::string WriteChunkIndex(const ChunkIndex& index);

// Reads an index fed in pieces. Every byte of it comes from the server and is hostile until
// checked: a wrong header, sizes that cannot be cut with, a file listed twice or with an unsafe
// path, chunk counts that do not match the lines that follow, sizes of 0, above the largest chunk
// or that do not add up to the file's, stored sizes above what zstd makes of that many bytes, or a
// digest that is not lower-case hexadecimal: Finish throws std::runtime_error naming the line.
class ChunkIndexParser {
public:
    void Feed(const char* data, size_t size);
    ChunkIndex Finish();

private:
    void ParseLine(std::string_view line);

    // No line of a valid index comes near this length; a body without LF cannot grow the memory.
    StreamedLines lines_{4096};
    int64_t lineNumber_ = 0;
    bool sizesSeen_ = false;
    ChunkIndex index_;
    ChunkedFile* file_ = nullptr;  // the file whose chunks are being read
    int64_t chunksLeft_ = 0;
    int64_t bytesLeft_ = 0;
    std::exception_ptr error_;
};

}  // namespace launcher
