// Chunk lists per file: what a launcher fetches to patch one changed file, instead of the chunk
// index of the whole release.
//
// Each published file of at least FileChunksThreshold bytes has, under OUT/content/chunks/:
//   lists/<ab>/<sha256>.zst   its chunk list: how it was cut, the pack, and per chunk the first
//                             bytes of its SHA-256, its size and the size of its frame
//   packs/<ab>/<sha256>.pack  the pack: its chunks as zstd frames, one after the other in order,
//                             so that neighbouring chunks are one range of one request
// both named by the SHA-256 of their bytes. "/content/chunks/lists.zst", which the signed release
// lists like the other documents, names the list of each file by the file's digest; the list names
// its pack. Every byte a launcher takes is thus vouched for: the list by its digest, each frame by
// its chunk's digest, and the assembled file by the content index.
//
// Both documents are zstd frames of little-endian binary; the list stores its fields as columns
// (all digests, then all sizes, then all frame sizes, as LEB128) so that the sizes compress.
//   lists.zst: "ZECI" 1, u32 N, N × {8 bytes of the file's digest, 32 bytes list SHA-256,
//              u32 list size}, sorted by those first bytes
//   a list:    "ZECL" 1, u32 min, u32 average, u32 max, u8 digest bytes, u64 file size,
//              32 bytes pack SHA-256, u32 chunks, then the columns
//
// Each list is also written in a compact form, "ZECL" 2, named by "/content/chunks/lists2.zst"
// (the same document, naming those lists), which launchers read when the release lists it: its
// digests may be as short as 4 bytes, since a chunk of the old file is taken only when its size
// matches too, and its last column holds each frame's size less its chunk's (zigzag LEB128), which
// is nearly the same for every chunk of data that does not compress. lists.zst and the first form
// stay for launchers that read only those.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/ChunkIndex.h"

namespace launcher {

inline constexpr std::string_view ChunkListsPath = "/content/chunks/lists.zst";
inline constexpr std::string_view CompactChunkListsPath = "/content/chunks/lists2.zst";

// The two forms of a list.
enum class ListForm { First, Compact };

// Files below this size are fetched whole: their list and one request would cost about as much.
inline constexpr int64_t FileChunksThreshold = 65536;

// The most bytes a list or lists.zst may decode to.
inline constexpr int64_t ChunkListLimit = int64_t{64} << 20;

// Where a file's chunk list names it.
struct ChunkListRef {
    std::string prefix;  // the first 8 bytes of the file's digest, as 16 hex digits
    std::string sha256;  // of the list as served
    uint32_t size = 0;   // bytes served
};

std::string ChunkListPath(std::string_view sha256);
std::string ChunkPackPath(std::string_view sha256);

// The first 8 bytes of a file's digest as lists.zst keys it.
std::string_view ListKey(std::string_view digest);

// lists.zst from refs sorted by prefix, and back. Reading throws std::runtime_error for anything
// but a well-formed document of refs in order.
std::string WriteChunkLists(const std::vector<ChunkListRef>& refs);
std::vector<ChunkListRef> ReadChunkLists(std::string_view served);

// A file's list; `file.chunks` hold digests of `digestBytes` bytes (at least 6 in the first form, 4
// in the compact one). Reading takes either form and checks what a hostile list could get wrong
// (sizes that cannot be cut with, digests too short, chunks out of range or that do not add up to
// `size`, frames empty or larger than zstd makes) and throws std::runtime_error.
std::string WriteChunkList(const ChunkedFile& file, unsigned digestBytes, ListForm form = ListForm::First);
ChunkedFile ReadChunkList(std::string_view served);

// The offset of each chunk's frame in the pack, and the pack's size last.
std::vector<int64_t> PackOffsets(const ChunkedFile& file);

}  // namespace launcher
