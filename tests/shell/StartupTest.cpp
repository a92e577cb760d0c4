#include "shell/Startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/GameFolder.h"
#include "services/News.h"
#include "support/ChildProcess.h"
#include "support/InstanceChildren.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string server;
    int32_t updatedPid;
    bool repair;
    bool play;
};

TEST(StartupTest, CommandLineOptionsInAnyCase) {
    const CommandLineCase cases[] = {
        {{}, "", 0, false, false},
        {{"--SERVER", "10.0.0.5"}, "10.0.0.5", 0, false, false},
        {{"--Server", "a", "--server", "b"}, "b", 0, false, false},
        {{"--updated", "4242", "--PLAY"}, "", 4242, false, true},
        {{"--updated", "12abc"}, "", 0, false, false},
        {{"--updated", "99999999999"}, "", 0, false, false},
        {{"--repair", "stray", "--Repair"}, "", 0, true, false},
        // An option that needs a value and comes last is ignored.
        {{"--play", "--server"}, "", 0, false, true},
        {{"--updated"}, "", 0, false, false},
        // The value is taken as it stands, even when it looks like an option.
        {{"--server", "--repair"}, "--repair", 0, false, false},
    };
    for (const CommandLineCase& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        const std::string where = testing::PrintToString(c.arguments);
        EXPECT_EQ(line.server, c.server) << where;
        EXPECT_EQ(line.updatedPid, c.updatedPid) << where;
        EXPECT_EQ(line.repair, c.repair) << where;
        EXPECT_EQ(line.play, c.play) << where;
    }
}

// An operator's build names a server, so that a player's first start needs none typed: it comes
// after one given on the command line and one already saved, and is normalised as typed ones are.
TEST(StartupTest, ABuiltInServerServesWhenNoneIsGivenOrSaved) {
    const struct {
        const char* given;
        const char* saved;
        const char* builtIn;
        const char* address;
    } cases[] = {
        {"", "", "", ""},
        {"", "", "play.example.com", "https://play.example.com"},
        {"", "", "  https://play.example.com/  ", "https://play.example.com"},
        {"", "10.0.0.9", "play.example.com", "10.0.0.9"},
        {"10.0.0.5", "10.0.0.9", "play.example.com", "10.0.0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartingServerAddress(c.given, c.saved, c.builtIn), c.address) << c.given << "|" << c.builtIn;
    }
    // This build names none.
    EXPECT_EQ(BuiltInServer(), "");
}

TEST(StartupTest, InstanceNameNamesTheRealFolderWithItsLetterCase) {
    // SHA-1 of "/nonexistent-ze/Player/Games/ZE Velor", as sha1sum gives it.
    EXPECT_EQ(InstanceName("/nonexistent-ze/Player/Games/ZE Velor"),
              "VoZodevozo-a2ecf22d5d20bde70d43f3c6f49ea53509fc6121");
    test::TempFolder folder;
    fs::create_directories(folder / "Game");
    fs::create_directories(folder / "game");
    fs::create_directory_symlink(folder / "Game", folder / "alias");
    const std::string name = InstanceName(folder / "Game");
    EXPECT_EQ(name.size(), 51u);
    EXPECT_NE(InstanceName(folder / "game"), name);
    EXPECT_NE(InstanceName(folder / "GAME"), name);
    // Every way to the same folder gives its name.
    EXPECT_EQ(InstanceName(folder / "alias"), name);
    EXPECT_EQ(InstanceName(folder / "game" / ".." / "Game"), name);
    EXPECT_NE(InstanceName("/games/Ă"), InstanceName("/games/ă"));
}

// Two folders whose names differ only in letter case are two games, each with its launcher; a
// second start in one of them, by any path, finds its launcher. The same with the raise sockets in
// a private runtime folder shared by both and beside each game folder's own lock.
TEST(StartupTest, FoldersThatDifferInLetterCaseEachRunALauncher) {
    test::TempFolder folder;
    const Path runtime = folder / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const Path upper = folder / "Game";
    const Path lower = folder / "game";
    fs::create_directories(upper);
    fs::create_directories(lower);
    fs::create_directory_symlink(upper, folder / "alias");
    for (const char* runtimeFolder : {runtime.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(runtimeFolder ? "runtime folder" : "state folders");
        test::ScopedVariable variable("XDG_RUNTIME_DIR", runtimeFolder);
        test::HeldClaim first(InstanceName(upper), upper / StateFolderName);
        ASSERT_EQ(first.claim(), InstanceClaim::First);
        test::HeldClaim other(InstanceName(lower), lower / StateFolderName);
        EXPECT_EQ(other.claim(), InstanceClaim::First);
        EXPECT_EQ(test::StartInChild(InstanceName(upper), upper / StateFolderName), InstanceClaim::Running);
        const Path alias = folder / "alias";
        EXPECT_EQ(test::StartInChild(InstanceName(alias), alias / StateFolderName), InstanceClaim::Running);
        EXPECT_TRUE(first.AwaitRaise());
        EXPECT_TRUE(first.AwaitRaise());
    }
}

TEST(StartupTest, WithoutADisplayTheLauncherSaysSoAndEnds) {
    struct Case {
        std::vector<std::string> environment;
        std::string said;
    };
    // No X display, no Wayland display, and whatever SDL would fall back on is not a desktop; or a
    // display that is named but not there.
    const Case cases[] = {
        {{"LANG=en_US.UTF-8"}, "No desktop display was found (DISPLAY or WAYLAND_DISPLAY). Start the launcher in a "
                               "desktop session (X11 or Wayland).\n"},
        {{"LANG=vi_VN.UTF-8"}, "Không tìm thấy màn hình desktop (DISPLAY hoặc WAYLAND_DISPLAY). Hãy mở launcher trong "
                               "một phiên desktop (X11 hoặc Wayland).\n"},
        {{"LANG=en_US.UTF-8", "DISPLAY=:7999", "WAYLAND_DISPLAY=/nonexistent/wayland-socket"},
         "The launcher's window could not be opened on the desktop display.\n"},
        {{"LANG=vi_VN.UTF-8", "WAYLAND_DISPLAY=/nonexistent/wayland-socket"},
         "Không mở được cửa sổ launcher trên màn hình desktop.\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.environment.back());
        test::TempFolder folder;
        const Path program = folder / "ze-launcher";
        ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), program));
        std::vector<std::string> environment = each.environment;
        environment.push_back("XDG_RUNTIME_DIR=" + folder.path().string());
        environment.push_back("PATH=/usr/bin:/bin");
        const Path output = folder / "output";
        test::ChildProcess launcher(program, {}, output, {.environment = environment, .cleanEnvironment = true});
        EXPECT_EQ(launcher.Wait(), 1);
        EXPECT_EQ(test::ReadFile(output).rfind(each.said, 0), 0u) << test::ReadFile(output);
        // Nothing was written into the game folder.
        EXPECT_FALSE(PathExists(folder / "config.ini"));
    }
}

// A launcher that can lock its folder nowhere says so and ends instead of running beside another.
TEST(StartupTest, AGameFolderThatCannotBeLockedIsReportedAndNotRun) {
    test::TempFolder folder;
    const Path program = folder / "ze-launcher";
    ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), program));
    // No runtime folder, and a file where the state folder should be.
    test::WriteFile(folder / StateFolderName, "");
    const Path output = folder / "output";
    test::ChildProcess launcher(program, {}, output,
                                {.environment = {"PATH=/usr/bin:/bin", "LANG=vi_VN.UTF-8"}, .cleanEnvironment = true});
    EXPECT_EQ(launcher.Wait(), 1);
    EXPECT_EQ(test::ReadFile(output).rfind("Không khoá được thư mục game để chỉ chạy một launcher.\n", 0), 0u)
        << test::ReadFile(output);
    EXPECT_FALSE(PathExists(folder / "config.ini"));
}

// A window started while ze-update holds its folder has no window to raise: it says that another
// launcher is updating the folder and ends, before it opens a display or writes anything.
TEST(StartupTest, AStartBesideAnUpdaterSaysSoAndEnds) {
    test::TempFolder folder;
    const Path program = folder / "ze-launcher";
    ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), program));
    test::HeldClaim updater(InstanceName(folder.path()), folder / StateFolderName, test::Holder::Updater);
    ASSERT_EQ(updater.claim(), InstanceClaim::First);
    const Path output = folder / "output";
    test::ChildProcess launcher(program, {}, output,
                                {.environment = {"PATH=/usr/bin:/bin", "LANG=vi_VN.UTF-8"}, .cleanEnvironment = true});
    EXPECT_EQ(launcher.Wait(), 1);
    EXPECT_EQ(test::ReadFile(output).rfind("Không cập nhật được: một trình khởi chạy khác đang cập nhật thư mục này\n", 0),
              0u)
        << test::ReadFile(output);
    EXPECT_FALSE(PathExists(folder / "config.ini"));
}

}  // namespace
}  // namespace launcher
