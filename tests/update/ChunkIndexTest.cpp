/*
 * Checks the chunk index text format from both sides: an index built in memory is written, parsed
 * and written again, and a table of malformed texts must each make the parser throw. Both tests go
 * through one helper that feeds the parser in pieces of a chosen size and then finishes it, so the
 * result can't depend on where the input happens to be split.
 */
#include <gtest/gtest.h>

#include "update/ChunkIndex.h"

namespace launcher {
namespace {

// Digests the parser only reads as text.
const std::string A(64, 'a'), B(64, 'b'), D(64, 'd');
const std::string Head = "#ZE-CHUNKS 1\nsizes\t4096\t16384\t65536\n";

// `piece` must be above zero, or the loop never advances on non-empty text. Empty text reaches
// Finish without a single Feed, so an error can come from either call.
ChunkIndex Parse(const std::string& text, size_t piece) {
    ChunkIndexParser parser;
    for (size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        parser.Feed(part.data(), part.size());
    }
    return parser.Finish();
}

TEST(ChunkIndexTest, ReadsWhatItWritesInPiecesOfAnySize) {
    ChunkIndex index;
    index.sizes = {4096, 16384, 65536};
    // The chunk sizes add up to the file's size, 16384 + 3616 = 20000; the last number of each
    // chunk is its stored length, here larger than the chunk.
    index.files["Data/a.pak"] = {20000, D, {{A, 16384, 16400}, {B, 3616, 3650}}, {}, {}};
    index.files["empty.txt"] = {0, D, {}, {}, {}};
    const std::string text = WriteChunkIndex(index);
    // Pieces of one byte split every line, number and digest; the last size hands over everything
    // in one Feed.
    for (const size_t piece : {size_t{1}, size_t{7}, text.size()}) {
        const ChunkIndex read = Parse(text, piece);
        EXPECT_EQ(WriteChunkIndex(read), text);
        EXPECT_EQ(read.files.at("Data/a.pak").chunks[1].stored, 3650u);
    }
    EXPECT_EQ(ChunkStorePath(A), "/content/chunks/" + A.substr(0, 2) + "/" + A + ".zst");
}

// Every byte of the index comes from the server: each of these is refused whole, cleanly.
TEST(ChunkIndexTest, RefusesHostileIndexes) {
    // These two agree with each other (two chunks, 20000 bytes), so a case that changes one value
    // breaks just that rule: a file size of 10000 leaves the chunks 10000 bytes too long.
    const std::string file = "file\tData/a.pak\t20000\t" + D + "\t2\n";
    const std::string chunks = A + "\t16384\t16400\n" + B + "\t3616\t3650\n";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"another header", "#ZE-CHUNKS 2\nsizes\t4096\t16384\t65536\n"},
        {"no sizes", "#ZE-CHUNKS 1\n" + file + chunks},
        {"sizes twice", Head + "sizes\t4096\t16384\t65536\n"},
        {"average not a power of two", "#ZE-CHUNKS 1\nsizes\t4096\t20000\t65536\n"},
        {"largest chunk too large", "#ZE-CHUNKS 1\nsizes\t4096\t16384\t4294967296\n"},
        {"negative sizes", "#ZE-CHUNKS 1\nsizes\t-4096\t16384\t65536\n"},
        {"file size overflows", Head + "file\tData/a.pak\t99999999999999999999\t" + D + "\t2\n" + chunks},
        {"huge count", Head + "file\tData/a.pak\t20000\t" + D + "\t999999999\n" + chunks},
        {"count of an empty file", Head + "file\tData/a.pak\t0\t" + D + "\t1\n" + A + "\t1\t10\n"},
        {"chunks past the end", Head + "file\tData/a.pak\t10000\t" + D + "\t2\n" + chunks},
        {"chunks short of the end", Head + "file\tData/a.pak\t30000\t" + D + "\t2\n" + chunks},
        {"chunks missing at the end", Head + "file\tData/a.pak\t20000\t" + D + "\t3\n" + chunks},
        {"chunk above the largest", Head + "file\tData/a.pak\t70000\t" + D + "\t1\n" + A + "\t70000\t70100\n"},
        {"empty chunk", Head + "file\tData/a.pak\t1\t" + D + "\t2\n" + A + "\t0\t9\n" + B + "\t1\t10\n"},
        {"decompression bomb", Head + "file\tData/a.pak\t20000\t" + D + "\t2\n" + A + "\t16384\t9000000\n" + B + "\t3616\t3650\n"},
        {"upper-case chunk digest", Head + file + std::string(64, 'A') + "\t16384\t16400\n" + B + "\t3616\t3650\n"},
        {"path out of the folder", Head + "file\t../a.pak\t20000\t" + D + "\t2\n" + chunks},
        {"launcher's own path", Head + "file\t.launcher/chunks/x\t20000\t" + D + "\t2\n" + chunks},
        {"file twice", Head + file + chunks + file + chunks},
        {"unknown line", Head + "mystery\t1\n"},
        {"no final line break", Head + file + chunks.substr(0, chunks.size() - 1)},
        {"endless line", Head + std::string(100000, 'x')},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Only std::runtime_error or a type derived from it passes: a std::out_of_range escaping
        // from a number conversion would fail the test.
        EXPECT_THROW(Parse(text, 5), std::runtime_error);
        EXPECT_THROW(Parse(text, text.size() + 1), std::runtime_error);
    }
}

}  // namespace
}  // namespace launcher
