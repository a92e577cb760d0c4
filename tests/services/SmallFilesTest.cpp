#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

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

// A state file is read only when it is a regular file of the folder: whatever was planted in its
// place (a link out, a FIFO, a device) reads as missing, at once, and so does a file longer than
// its format allows.
TEST(SmallFilesTest, ReadsAStateFileOnlyWhenItIsARegularFileOfTheFolder) {
    test::TempFolder folder;
    const Path game = folder / "game";
    std::filesystem::create_directories(game / ".launcher");
    test::WriteFile(folder / "outside", "secret\n");
    const struct {
        const char* name;
        std::function<void(const Path& place)> plant;
        std::optional<std::string> read;
    } cases[] = {
        {"a file", [](const Path& place) { test::WriteFile(place, "1234\n"); }, "1234\n"},
        {"a file as long as allowed", [](const Path& place) { test::WriteFile(place, std::string(70000, 'a')); },
         std::string(70000, 'a')},
        {"a file too long", [](const Path& place) { test::WriteFile(place, std::string(70001, 'a')); }, std::nullopt},
        {"a link out", [&](const Path& place) { std::filesystem::create_symlink(folder / "outside", place); },
         std::nullopt},
        {"a FIFO", [](const Path& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0); }, std::nullopt},
        {"a link to /dev/zero", [](const Path& place) { std::filesystem::create_symlink("/dev/zero", place); },
         std::nullopt},
        {"nothing", [](const Path&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(game / ".launcher" / "state");
        c.plant(game / ".launcher" / "state");
        EXPECT_EQ(ReadStateFile(game, ".launcher/state", 70000), c.read) << c.name;
    }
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
