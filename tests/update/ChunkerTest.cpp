#include <gtest/gtest.h>

#include <vector>

#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "update/Chunker.h"

namespace launcher {
namespace {

constexpr ChunkSizes Sizes{4096, 16384, 65536};

// The chunk lengths of a file with these bytes.
std::vector<size_t> Cuts(const std::string& bytes) {
    test::TempFolder folder;
    test::WriteFile(folder / "file", bytes);
    File file = File::OpenRead(folder / "file");
    std::vector<size_t> cuts;
    int64_t expected = 0;
    CutFile(file, 0, static_cast<int64_t>(bytes.size()), Sizes, nullptr, [&](int64_t offset, const char*, size_t size) {
        EXPECT_EQ(offset, expected);
        expected += static_cast<int64_t>(size);
        cuts.push_back(size);
    });
    EXPECT_EQ(expected, static_cast<int64_t>(bytes.size()));
    return cuts;
}

TEST(ChunkerTest, CutsWithinTheSizesNearTheAverage) {
    const std::vector<size_t> cuts = Cuts(test::Bytes(8 << 20, 1));
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        EXPECT_GE(cuts[i], Sizes.min);
        EXPECT_LE(cuts[i], Sizes.max);
    }
    // Normalized chunking keeps the mean within a factor of two of the average.
    const double mean = double(8 << 20) / double(cuts.size());
    EXPECT_GT(mean, Sizes.average / 2.0);
    EXPECT_LT(mean, Sizes.average * 2.0);
    // Runs of one byte never match the hash's condition: they are cut at the largest size.
    EXPECT_EQ(Cuts(std::string(200000, '\0')), (std::vector<size_t>{65536, 65536, 65536, 3392}));
}

// After bytes inserted at the start, the cuts find their old places again within a few chunks.
TEST(ChunkerTest, AnInsertionMovesOnlyTheCutsNearIt) {
    const std::string bytes = test::Bytes(4 << 20, 2);
    const std::vector<size_t> before = Cuts(bytes);
    const std::vector<size_t> after = Cuts(test::Bytes(1000, 3) + bytes);
    size_t same = 0;
    for (size_t i = 1; i <= std::min(before.size(), after.size()); ++i) {
        if (before[before.size() - i] != after[after.size() - i]) break;
        ++same;
    }
    EXPECT_GE(same + 3, before.size());
}

}  // namespace
}  // namespace launcher
