// Content-defined chunking: cuts a file where its bytes say rather than at fixed offsets, so that
// an insertion or a deletion moves only the cuts next to it, and the rest of the file still falls
// into the chunks an earlier version had.
//
// The cutter is FastCDC with normalized chunking. A 64-bit gear hash rolls over the bytes
// (hash = (hash << 1) + Gear[byte]), so its top bit depends on the last 64 bytes only. No cut comes
// before `min` bytes; up to `average` bytes a cut needs the top log2(average) + 1 bits of the hash
// to be zero, after it only the top log2(average) - 1 bits, which gathers the chunk sizes close to
// the average; at `max` bytes the chunk is cut whatever the hash says. The publisher and the
// launcher must cut alike: the sizes travel in the chunk index, and Gear is fixed forever.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Files.h"

namespace launcher {

struct ChunkSizes {
    uint32_t min = 0;      // no chunk but a file's last is shorter
    uint32_t average = 0;  // a power of two between min and max
    uint32_t max = 0;      // no chunk is longer
};

// 64 KiB, 256 KiB and 1 MiB: a patch of a large archive then costs a few hundred KiB per edit,
// and a 2 GiB game lists about 8,000 chunks.
inline constexpr ChunkSizes DefaultChunkSizes{65536, 262144, 1048576};

// The sizes of the chunk lists per file (update/FileChunks.h): 4, 16 and 64 KiB for large files of
// data that does not compress, such as packed assets (smaller files are cut smaller still, so that
// an edit costs a few KiB besides its own bytes while the list stays a small part of the file); 1,
// 4 and 16 KiB for data that does, where each chunk costs less than its size.
inline constexpr ChunkSizes FileChunkSizes{4096, 16384, 65536};
inline constexpr ChunkSizes CompressibleChunkSizes{1024, 4096, 16384};

// The largest chunk any index may ask for. A chunk is held in memory whole, several per file
// being patched, so a hostile index must not make them large.
inline constexpr uint32_t ChunkSizeLimit = 4 * 1048576;

// True when the sizes can be cut with: 64 <= min < average < max <= ChunkSizeLimit, and the
// average a power of two.
bool AreUsableChunkSizes(const ChunkSizes& sizes);

// The length of the chunk that starts at `data`, of which `size` bytes are given. The caller gives
// at least `sizes.max` bytes unless the file ends sooner; then the last chunk takes the rest.
size_t CutPoint(const unsigned char* data, size_t size, const ChunkSizes& sizes);

// Cuts the bytes from `begin` to `end` of the open file as if the file began at `begin`, and calls
// `chunk` with each chunk's offset in the file and its bytes, in order. Throws Cancelled once
// `stop` is raised (checked between chunks), and std::runtime_error "cannot read" when a read
// fails or the file ends before `end`.
void CutFile(File& file, int64_t begin, int64_t end, const ChunkSizes& sizes,
             const std::atomic<bool>* stop,
             const std::function<void(int64_t offset, const char* data, size_t size)>& chunk);

}  // namespace launcher
