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

}  // namespace
}  // namespace launcher
