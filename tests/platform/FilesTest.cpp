#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

// A file that may be lost in a power cut is replaced whole all the same, and nothing waits for
// the disk; one that must survive is flushed, then its folder.
TEST(FilesTest, AReplacedFileIsFlushedOnlyWhenItMustSurviveAPowerCut) {
    test::TempFolder folder;
    const Path real = std::filesystem::canonical(folder.path());
    test::WriteFile(folder / "state", "phase=1\n");
    {
        test::SyncRecorder recorder;
        ASSERT_TRUE(ReplaceFileContents(folder / "state", "phase=2\n", Durability::MayBeLost));
        EXPECT_EQ(recorder.Flushed(), std::vector<Path>{});
    }
    EXPECT_EQ(test::ReadFile(folder / "state"), "phase=2\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "state.tmp"));
    {
        test::SyncRecorder recorder;
        ASSERT_TRUE(ReplaceFileContents(folder / "state", "phase=3\n"));
        EXPECT_EQ(recorder.Flushed(), (std::vector<Path>{real / "state.tmp", real}));
    }
    EXPECT_EQ(test::ReadFile(folder / "state"), "phase=3\n");
}

// Copies between two files of one file system (in the kernel) and between two (read and written),
// appending at the target's position, and says how far a source that ends early went.
TEST(FilesTest, AppendsAPieceOfAnotherFile) {
    test::TempFolder folder;
    // Memory, where the machine has it, is another file system than the temporary folder.
    test::TempFolder other(std::filesystem::is_directory("/dev/shm") ? Path("/dev/shm") : folder.path());
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    for (const Path& source : {folder / "source", other / "source"}) {
        SCOPED_TRACE(source.string());
        test::WriteFile(source, bytes);
        File from = File::OpenRead(source);
        File to = File::CreateWrite(folder / "target");
        ASSERT_TRUE(to.WriteAll("head", 4));
        EXPECT_EQ(to.AppendFrom(from, 1000, 200000), 200000);
        EXPECT_EQ(to.AppendFrom(from, 250000, 100000), 50000);
        ASSERT_TRUE(to.Close());
        EXPECT_EQ(test::ReadFile(folder / "target"), "head" + bytes.substr(1000, 200000) + bytes.substr(250000));
    }
}

}  // namespace
}  // namespace launcher
