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
constexpr char CopyScript[] = "#!/bin/sh\necho \"$@\" \"$ZE_FONTS\" \"$ZE_OFFER_GAME_FOLDER\" >\"$0.ran\"\n";

constexpr int64_t Day = 86'400'000'000'000;

// The launcher as built, installed at `program` as a package installs it.
bool PlacePackagedLauncher(const Path& program) {
    return CreateFolders(program.parent_path()) && CopyFileNew(test::BuildProgram("ze-launcher"), program) &&
           chmod(program.c_str(), 0755) == 0;
}

struct CopyCase {
    const char* name;
    bool present;        // the player's folder already holds a copy (the script above)
    int64_t copyAge;     // how much older than the packaged program it is; negative when newer
    bool replaced;       // the packaged program is copied over it
    const char* where;   // the game folder, below the test's folder
    const char* kept;    // the choice kept before the start, or null
};

// The packaged launcher runs the player's copy: it makes one when there is none, replaces one
// older than itself (a newer package), and leaves a newer one alone (the copy replaced itself
// since), so that a copy's own self-update survives every later start from the package. The copy
// lives in the folder the player's choice keeps: a visible "~/Games/ZE Velor" at first, a game
// installed before the choice existed where it is, another folder once chosen; the choice made is
// kept for the next start.
TEST(BootstrapTest, ThePackagedLauncherRunsThePlayersCopyAndKeepsOneThatUpdatedItself) {
    const CopyCase cases[] = {
        {"no copy yet", false, 0, true, "home/Games/ZE Velor", nullptr},
        {"a copy older than the package", true, Day, true, "data/ze-velor", nullptr},
        {"a copy that replaced itself since", true, -Day, false, "data/ze-velor", nullptr},
        // Put there by hand before any start kept a choice: the first start offers the folder.
        {"a newer copy in the default folder", true, -Day, false, "home/Games/ZE Velor", nullptr},
        {"a folder chosen before", false, 0, true, "elsewhere/My games", "elsewhere/My games"},
        {"a choice that is no path", false, 0, true, "home/Games/ZE Velor", "relative/folder"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const Path program = folder / "usr" / "bin" / "ze-launcher";
        ASSERT_TRUE(PlacePackagedLauncher(program));
        const Path game = folder / c.where;
        const Path copy = game / "ze-launcher";
        if (c.present) {
            ASSERT_TRUE(CreateFolders(copy.parent_path()));
            test::WriteFile(copy, CopyScript);
            ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
            ASSERT_TRUE(SetModifiedTime(copy, ModifiedTimeOf(program) - c.copyAge));
        }
        const Path choice = folder / "config" / "ze-velor" / "game-folder";
        if (c.kept) {
            const std::string kept = c.kept[0] == 'r' ? std::string(c.kept) : (folder / c.kept).string();
            test::WriteFile(choice, kept + "\n");
        }
        const Path output = folder / "output";
        // No display: a launcher that runs as itself says so and ends with 1.
        test::ChildProcess launcher(program, {"--server", "play.example.test"}, output,
                                    {.environment = {"XDG_DATA_HOME=" + (folder / "data").string(),
                                                     "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                                     "HOME=" + (folder / "home").string(),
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
            // The copy's window offers the game folder on the first start only.
            const std::string offer = std::string(c.where).starts_with("home") ? program.string() : "";
            EXPECT_EQ(test::ReadFile(ran), "--server play.example.test " +
                                               (folder / "usr" / "share" / "ze-velor" / "fonts").string() + " " +
                                               offer + "\n");
        }
        EXPECT_EQ(test::ReadFile(choice), game.string() + "\n") << "later starts use the same folder";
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
        ASSERT_TRUE(PlacePackagedLauncher(program));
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
