#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "launch/Fingerprint.h"
#include "launch/GameStart.h"
#include "launch/WinePrefix.h"
#include "platform/Process.h"
#include "services/GameFolder.h"
#include "support/Programs.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::TempFolder;
namespace fs = std::filesystem;

struct NoWindow : LaunchWindow {
    void Hide() override {}
    void Minimise() override {}
};

// The sample Windows client under real Wine on a virtual display, as a first PLAY runs it: the
// prefix is prepared in the game folder (never in ~/.wine), the client gets the three variables,
// its window shows on the display (a prefix that hands the game a server without a display
// shows none), and its exit code and output come back. One test, since a prefix costs about 20 s.
TEST(WineTest, AFirstStartPreparesTheFoldersPrefixAndShowsTheClientsWindow) {
    if (FindProgram("wine").empty()) GTEST_SKIP() << "wine is not installed here";
    test::VirtualDisplay display = test::StartVirtualDisplay();
    ASSERT_FALSE(display.name.empty()) << "Xvfb is needed beside wine (tools/install-deps.sh installs both)";
    const test::ScopedVariable displayVariable("DISPLAY", display.name.c_str());
    TempFolder folder;
    const Path home = fs::canonical(folder.path()) / "home";
    fs::create_directories(home);
    const test::ScopedVariable homeVariable("HOME", home.c_str());
    const test::ScopedVariable exitVariable("ZE_CLIENT_EXIT", "7");
    const test::ScopedVariable windowVariable("ZE_CLIENT_WINDOW_MS", "1500");
    const Path saved = GameFolder;
    GameFolder = fs::canonical(folder.path()) / "game";
    fs::create_directories(GameFolder / ".launcher");
    ASSERT_TRUE(test::BuildSampleClient(GameFolder / "Main.exe"))
        << "x86_64-w64-mingw32-gcc is needed beside wine (tools/install-deps.sh installs both)";

    dev::DevServer server(folder.path());
    dev::LauncherEndpoints endpoints(server);
    server.Start();
    endpoints.GiveTickets("T-7");
    const LauncherSettings settings{.closeOnPlay = false, .runner = "wine"};
    int waited = 0;
    const LaunchResult prepared = PrepareLaunch(ToWide(server.BaseUrl()), settings, [&] { ++waited; });
    ASSERT_TRUE(prepared.ok) << ToUtf8(prepared.message.en);
    EXPECT_EQ(waited, 1);
    ASSERT_TRUE(prepared.runner);
    EXPECT_TRUE(PrefixReady());
    EXPECT_TRUE(fs::is_directory(GameFolder / ".launcher" / "wine" / "drive_c" / "windows"));

    NoWindow window;
    LaunchOutcome outcome = StartGameClient(prepared, settings, window);
    ASSERT_TRUE(outcome.started) << ToUtf8(outcome.message.en);
    ASSERT_TRUE(outcome.game);
    // Told as soon as the window is there, well before the watch would give up on it.
    int64_t shownAfterMs = -1;
    bool windowThen = false;
    const GameEnd end = WatchGame(*outcome.game, [&] {
        shownAfterMs = MonotonicMilliseconds() - outcome.game->startedMs;
        windowThen = test::WindowShown(display.name, "ZE Velor sample client");
    });
    EXPECT_TRUE(windowThen);
    EXPECT_GE(shownAfterMs, 0);
    EXPECT_LT(shownAfterMs, FirstWindowLimitMs);
    EXPECT_EQ(end.code, 7);
    EXPECT_TRUE(EndedEarly(end));

    const std::string report = ReadFile(GameFolder / "launch-environment.txt");
    EXPECT_NE(report.find("ZE_LAUNCH_TICKET=T-7\n"), std::string::npos) << report;
    EXPECT_NE(report.find("ZE_DEVICE_ID=" + ComputeDeviceId() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("ZE_BUILD_HASH=" + ComputeBuildHash() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("arguments=0\n"), std::string::npos) << report;
    const std::string log = ReadFile(GameFolder / ".launcher" / "game.log");
    EXPECT_NE(log.find("client started at "), std::string::npos) << log;
    EXPECT_NE(log.find("client window shown at "), std::string::npos) << log;
    EXPECT_EQ(log.find("nodrv_CreateWindow"), std::string::npos) << log;
    EXPECT_NE(log.find("client exits with 7"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(home / ".wine"));

    GameFolder = saved;
    test::StopVirtualDisplay(display);
}

}  // namespace
}  // namespace launcher
