#include <gtest/gtest.h>

#include "platform/Zstd.h"
#include "services/Hashing.h"
#include "update/FileChunks.h"

namespace launcher {
namespace {

// A list of `count` chunks of a file that does not compress: each frame a few bytes larger than
// its chunk, as zstd stores such bytes.
ChunkedFile RandomList(size_t count) {
    ChunkedFile file;
    file.sizes = {4096, 16384, 65536};
    file.pack = HashString("pack", Sha256);
    for (size_t i = 0; i < count; ++i) {
        const auto size = static_cast<uint32_t>(4096 + (i * 7919) % 60000);
        file.chunks.push_back({HashString(std::to_string(i), Sha256), size, size + 13});
        file.size += size;
    }
    return file;
}

// The digests cut to `bytes`, as a list holds them.
ChunkedFile Shortened(ChunkedFile file, unsigned bytes) {
    for (Chunk& chunk : file.chunks) chunk.sha256.resize(2 * bytes);
    return file;
}

void ExpectSame(const ChunkedFile& read, const ChunkedFile& written) {
    EXPECT_EQ(read.size, written.size);
    EXPECT_EQ(read.pack, written.pack);
    EXPECT_EQ(read.sizes.average, written.sizes.average);
    ASSERT_EQ(read.chunks.size(), written.chunks.size());
    for (size_t i = 0; i < read.chunks.size(); ++i) {
        EXPECT_EQ(read.chunks[i].sha256, written.chunks[i].sha256);
        EXPECT_EQ(read.chunks[i].size, written.chunks[i].size);
        EXPECT_EQ(read.chunks[i].stored, written.chunks[i].stored);
    }
}

// Both forms read back as written; the compact one, with shorter digests and frame sizes told by
// their difference, is much smaller for data that does not compress.
TEST(FileChunksTest, ReadsBothFormsAndTheCompactOneIsSmaller) {
    const ChunkedFile file = RandomList(4000);
    const std::string first = WriteChunkList(file, 6);
    const std::string compact = WriteChunkList(file, 4, ListForm::Compact);
    ExpectSame(ReadChunkList(first), Shortened(file, 6));
    ExpectSame(ReadChunkList(compact), Shortened(file, 4));
    EXPECT_LT(compact.size() * 10, first.size() * 8);

    // A frame smaller than its chunk, as compressible bytes make, is told as a difference too.
    ChunkedFile text = file;
    for (Chunk& chunk : text.chunks) chunk.stored = chunk.size / 3;
    ExpectSame(ReadChunkList(WriteChunkList(text, 4, ListForm::Compact)), Shortened(text, 4));
}

// What a hostile compact list could get wrong is refused as in the first form.
TEST(FileChunksTest, RefusesACompactListThatCannotBeRight) {
    const ChunkedFile file = RandomList(3);
    struct Case {
        const char* name;
        std::string served;
    };
    ChunkedFile empty = file;
    empty.chunks[1].stored = 0;
    ChunkedFile huge = file;
    huge.chunks[1].stored = StoredSizeLimit(huge.chunks[1].size) + 1;
    ChunkedFile gap = file;
    gap.chunks[2].size -= 1;
    const Case cases[] = {
        {"digests of 3 bytes", WriteChunkList(file, 3, ListForm::Compact)},
        {"digests of 5 bytes in the first form", WriteChunkList(file, 5)},
        {"an empty frame", WriteChunkList(empty, 4, ListForm::Compact)},
        {"a frame larger than zstd makes", WriteChunkList(huge, 4, ListForm::Compact)},
        {"chunks that fall short of the file", WriteChunkList(gap, 4, ListForm::Compact)},
    };
    for (const Case& c : cases) EXPECT_THROW(ReadChunkList(c.served), std::runtime_error) << c.name;

    // A frame fewer bytes than its chunk by all of it or more decodes to nothing usable either.
    std::string bytes(ZstdFrameContentSize(WriteChunkList(file, 4, ListForm::Compact)), '\0');
    const std::string served = WriteChunkList(file, 4, ListForm::Compact);
    ASSERT_TRUE(ZstdDecompressExact(served, bytes.data(), bytes.size()));
    // The last column's last value: the third chunk's frame, 13 more (26 in zigzag); made 2 × size - 1.
    ASSERT_EQ(static_cast<unsigned char>(bytes.back()), 26);
    bytes.pop_back();
    uint64_t fewer = 2 * uint64_t{file.chunks[2].size} - 1;
    while (fewer >= 0x80) {
        bytes += static_cast<char>((fewer & 0x7F) | 0x80);
        fewer >>= 7;
    }
    bytes += static_cast<char>(fewer);
    EXPECT_THROW(ReadChunkList(ZstdCompress(bytes, 3)), std::runtime_error);
}

}  // namespace
}  // namespace launcher
