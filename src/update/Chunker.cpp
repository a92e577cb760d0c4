#include "update/Chunker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "services/Errors.h"

namespace launcher {

namespace {

// SplitMix64 from the seed 0x5A45564C4F52 ("ZEVLOR"): 256 well-mixed 64-bit values. Changing a
// single one would move every cut and void every chunk already published.
constexpr std::array<uint64_t, 256> MakeGear() {
    std::array<uint64_t, 256> table{};
    uint64_t state = 0x5A45564C4F52ull;
    for (uint64_t& value : table) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        value = z ^ (z >> 31);
    }
    return table;
}

constexpr std::array<uint64_t, 256> Gear = MakeGear();

// The top `bits` bits of a 64-bit hash.
constexpr uint64_t TopBits(unsigned bits) { return bits == 0 ? 0 : ~uint64_t{0} << (64 - bits); }

}  // namespace

bool AreUsableChunkSizes(const ChunkSizes& sizes) {
    return sizes.min >= 64 && sizes.min < sizes.average && sizes.average < sizes.max &&
           sizes.max <= ChunkSizeLimit && std::has_single_bit(sizes.average);
}

size_t CutPoint(const unsigned char* data, size_t size, const ChunkSizes& sizes) {
    if (size <= sizes.min) return size;
    const unsigned bits = static_cast<unsigned>(std::countr_zero(sizes.average));
    const uint64_t strict = TopBits(bits + 1);
    const uint64_t loose = TopBits(bits - 1);
    const size_t normal = size < sizes.average ? size : sizes.average;
    const size_t end = size < sizes.max ? size : sizes.max;
    uint64_t hash = 0;
    size_t i = sizes.min;
    for (; i < normal; ++i) {
        hash = (hash << 1) + Gear[data[i]];
        if ((hash & strict) == 0) return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + Gear[data[i]];
        if ((hash & loose) == 0) return i + 1;
    }
    return end;
}

void CutFile(File& file, int64_t begin, int64_t end, const ChunkSizes& sizes,
             const std::atomic<bool>* stop,
             const std::function<void(int64_t offset, const char* data, size_t size)>& chunk) {
    // Room for a maximal chunk and as much again, so each chunk is contiguous, and for reads of
    // 256 KiB: larger ones read no faster, and several files may be cut at once, each on every core.
    const size_t capacity = static_cast<size_t>(sizes.max) * 2 + (size_t{256} << 10);
    std::vector<unsigned char> buffer(capacity);
    size_t first = 0, filled = 0;  // the bytes of the buffer not cut yet
    int64_t offset = begin;        // the file offset of buffer[first]
    int64_t read = begin;          // the file offset of buffer[filled]
    for (;;) {
        if (read < end && filled - first < sizes.max) {
            std::memmove(buffer.data(), buffer.data() + first, filled - first);
            filled -= first;
            first = 0;
            const size_t size = static_cast<size_t>(std::min<int64_t>(end - read, capacity - filled));
            if (!file.ReadExactlyAt(buffer.data() + filled, size, read)) throw std::runtime_error("cannot read");
            filled += size;
            read += static_cast<int64_t>(size);
        }
        if (first == filled) return;
        if (stop && stop->load(std::memory_order_relaxed)) throw Cancelled();
        const size_t length = CutPoint(buffer.data() + first, filled - first, sizes);
        chunk(offset, reinterpret_cast<const char*>(buffer.data() + first), length);
        first += length;
        offset += static_cast<int64_t>(length);
    }
}

}  // namespace launcher
