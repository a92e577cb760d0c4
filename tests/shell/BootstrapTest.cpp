#include "shell/Bootstrap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

// A copy in the player's folder that only says it ran, with what it was given.
constexpr char CopyScript[] = "#!/bin/sh\necho \"$@\" \"$ZE_FONTS\" >\"$0.ran\"\n";

constexpr int64_t Day = 86'400'000'000'000;

struct CopyCase {
    const char* name;
    bool present;        // the player's folder already holds a copy (the script above)
    int64_t copyAge;     // how much older than the packaged program it is; negative when newer
    bool replaced;       // the packaged program is copied over it
};

// The packaged launcher runs the player's copy: it makes one when there is none, replaces one
// older than itself (a newer package), and leaves a newer one alone (the copy replaced itself
// since), so that a copy's own self-update survives every later start from the package.
TEST(BootstrapTest, ThePackagedLauncherRunsThePlayersCopyAndKeepsOneThatUpdatedItself) {
    const CopyCase cases[] = {
        {"no copy yet", false, 0, true},
        {"a copy older than the package", true, Day, true},
        {"a copy that replaced itself since", true, -Day, false},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const Path program = folder / "usr" / "bin" / "ze-launcher";
        ASSERT_TRUE(CreateFolders(program.parent_path()));
        ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), program));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        const Path copy = folder / "data" / PlayersGameFolderName / "ze-launcher";
        if (c.present) {
            ASSERT_TRUE(CreateFolders(copy.parent_path()));
            test::WriteFile(copy, CopyScript);
            ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
            ASSERT_TRUE(SetModifiedTime(copy, ModifiedTimeOf(program) - c.copyAge));
        }
        const Path output = folder / "output";
        // No display: a launcher that runs as itself says so and ends with 1.
        test::ChildProcess launcher(program, {"--server", "play.example.test"}, output,
                                    {.environment = {"XDG_DATA_HOME=" + (folder / "data").string(),
                                                     "XDG_RUNTIME_DIR=" + folder.path().string(),
                                                     "PATH=/usr/bin:/bin"},
                                     .cleanEnvironment = true});
        const int code = launcher.Wait();
        Path ran = copy;
        ran += ".ran";
        if (c.replaced) {
            EXPECT_EQ(code, 1) << test::ReadFile(output);
            EXPECT_EQ(test::ReadFile(copy), test::ReadFile(program));
            EXPECT_EQ(ModifiedTimeOf(copy), ModifiedTimeOf(program)) << "the next start finds them equal";
            EXPECT_FALSE(PathExists(ran));
        } else {
            EXPECT_EQ(code, 0) << test::ReadFile(output);
            EXPECT_EQ(test::ReadFile(copy), CopyScript);
            EXPECT_EQ(test::ReadFile(ran),
                      "--server play.example.test " + (folder / "usr" / "share" / "ze-velor" / "fonts").string() + "\n");
        }
    }
}

// A copy that leads back to the packaged program would start it again and again, at a full core:
// a link there is replaced with a real copy, which runs; a folder that leads back into the
// package's own, or a copy that runs the packaged program, is refused with a reason, and the
// packaged program is left as it was.
TEST(BootstrapTest, ACopyThatLeadsBackToThePackagedLauncherIsRefused) {
    enum class Plant { CopyLink, FolderLink, Script };
    const struct {
        const char* name;
        Plant plant;
        bool copied;          // a real copy is made and run
        const char* refusal;  // else the reason given
    } cases[] = {
        {"the copy is a link to the packaged program", Plant::CopyLink, true, ""},
        {"the folder leads back to the package's programs", Plant::FolderLink, false,
         "leads back to the program's own folder"},
        {"a newer copy that starts the packaged program", Plant::Script, false, "the copy there starts this program again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const Path program = folder / "usr" / "bin" / "ze-launcher";
        ASSERT_TRUE(CreateFolders(program.parent_path()));
        ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), program));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        const std::string packaged = test::ReadFile(program);
        const Path data = folder / "data";
        const Path copy = data / PlayersGameFolderName / "ze-launcher";
        ASSERT_TRUE(CreateFolders(data));
        if (c.plant == Plant::FolderLink) {
            std::filesystem::create_directory_symlink(program.parent_path(), copy.parent_path());
        } else if (c.plant == Plant::CopyLink) {
            ASSERT_TRUE(CreateFolders(copy.parent_path()));
            std::filesystem::create_symlink(program, copy);
        } else {
            ASSERT_TRUE(CreateFolders(copy.parent_path()));
            test::WriteFile(copy, "#!/bin/sh\nexec " + program.string() + " \"$@\"\n");
            ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
            ASSERT_TRUE(SetModifiedTime(copy, ModifiedTimeOf(program) + Day));
        }
        const Path output = folder / "output";
        test::ChildProcess launcher(program, {}, output,
                                    {.environment = {"XDG_DATA_HOME=" + data.string(),
                                                     "XDG_RUNTIME_DIR=" + folder.path().string(),
                                                     "PATH=/usr/bin:/bin"},
                                     .cleanEnvironment = true});
        // Without a display, a copy that runs says so and ends with 1, as does a refusal.
        EXPECT_EQ(launcher.Wait(std::chrono::seconds(20)), 1) << test::ReadFile(output);
        EXPECT_TRUE(test::ReadFile(program) == packaged);
        EXPECT_FALSE(IsLink(program));
        if (c.copied) {
            EXPECT_FALSE(IsLink(copy));
            EXPECT_FALSE(IsSameFile(copy, program));
            EXPECT_TRUE(test::ReadFile(copy) == packaged);
        } else {
            EXPECT_NE(test::ReadFile(output).find(c.refusal), std::string::npos) << test::ReadFile(output);
        }
    }
}

}  // namespace
}  // namespace launcher
