#include <gtest/gtest.h>

#include "platform/Zstd.h"

namespace launcher {
namespace {

TEST(ZstdTest, DecodesOnlyAFrameOfExactlyTheListedSize) {
    const std::string bytes(100000, 'z');
    const std::string frame = ZstdCompress(bytes, 3);
    ASSERT_LT(frame.size(), 1000u);
    std::string out(bytes.size(), '\0');
    EXPECT_TRUE(ZstdDecompressExact(frame, out.data(), out.size()));
    EXPECT_EQ(out, bytes);

    const std::pair<const char*, std::string> refused[] = {
        {"truncated", frame.substr(0, frame.size() - 1)},
        {"a second frame after it", frame + frame},
        {"garbage after it", frame + "x"},
        {"not zstd", std::string(frame.size(), 'q')},
        {"empty", ""},
    };
    for (const auto& [name, bad] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ZstdDecompressExact(bad, out.data(), out.size()));
    }
    // Fewer bytes than the frame holds: a listed size is never a hint.
    EXPECT_FALSE(ZstdDecompressExact(frame, out.data(), out.size() + 1));
}

// A frame of a few KiB that unpacks to 64 MiB, decoded into a 1 MiB chunk: refused without
// writing past the buffer (the sanitizers watch) or taking the memory.
TEST(ZstdTest, ADecompressionBombStopsAtTheListedSize) {
    const std::string frame = ZstdCompress(std::string(64 << 20, '\0'), 1);
    ASSERT_LT(frame.size(), 16u << 10);
    std::string out(1 << 20, '\1');
    EXPECT_FALSE(ZstdDecompressExact(frame, out.data(), out.size()));
}

}  // namespace
}  // namespace launcher
