#include <gtest/gtest.h>

#include <sys/stat.h>

#include "services/SmallFiles.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using Lines = std::vector<std::string>;

TEST(SmallFilesTest, ReadsLines) {
    test::TempFolder folder;
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\r\r\n", {"a\r"}},  // only one CR is removed
        {"\xEF\xBB\xBF" "first\nsecond", {"first", "second"}},
        {"\xEF\xBB\xBF", {""}},
        {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
    };
    for (const auto& c : cases) {
        test::WriteFile(folder / "lines.txt", c.bytes);
        EXPECT_EQ(ReadLines(folder / "lines.txt"), c.lines) << c.bytes;
    }
    EXPECT_EQ(ReadLines(folder / "missing.txt"), Lines{});
}

TEST(SmallFilesTest, ReadsUpToALimitInWholePieces) {
    test::TempFolder folder;
    test::WriteFile(folder / "big", std::string(100000, 'q'));
    EXPECT_EQ(ReadFileUpTo(folder / "big", 4096).size(), 65536u);
    EXPECT_EQ(ReadFileUpTo(folder / "big", 65536).size(), 65536u);
    EXPECT_EQ(ReadFileUpTo(folder / "big", 65537).size(), 100000u);
    EXPECT_EQ(ReadFileUpTo(folder / "big", 0), "");
    EXPECT_EQ(ReadFileUpTo(folder / "missing", 10), "");
}

TEST(SmallFilesTest, ReplacesFilesWhole) {
    test::TempFolder folder;
    const Path target = folder / "new" / "deeper" / "state.txt";
    ASSERT_TRUE(WriteFileAtomic(target, "one"));
    EXPECT_EQ(test::ReadFile(target), "one");
    ASSERT_TRUE(WriteFileAtomic(target, "two"));
    EXPECT_EQ(test::ReadFile(target), "two");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));

    // A replaced file keeps its permission bits; a read-only one is not replaced at all.
    ::chmod(target.c_str(), 0750);
    ASSERT_TRUE(WriteFileAtomic(target, "three"));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    ::chmod(target.c_str(), 0444);
    EXPECT_FALSE(WriteFileAtomic(target, "four"));
    EXPECT_EQ(test::ReadFile(target), "three");

    // A folder in the way of the file.
    std::filesystem::create_directories(folder / "dir");
    EXPECT_FALSE(WriteFileAtomic(folder / "dir", "x"));
}

// A power cut after the call must not bring the old file back: the new bytes are flushed before
// the move, and the folder that records the move after it.
TEST(SmallFilesTest, FlushesTheFileThenItsFolder) {
    test::TempFolder folder;
    const Path real = std::filesystem::canonical(folder.path());
    test::WriteFile(folder / "state.txt", "old");
    test::SyncRecorder recorder;
    ASSERT_TRUE(WriteFileAtomic(folder / "state.txt", "new"));
    EXPECT_EQ(recorder.Flushed(), (std::vector<Path>{real / "state.txt.tmp", real}));
}

}  // namespace
}  // namespace launcher
