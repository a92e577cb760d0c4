#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "launch/Fingerprint.h"
#include "launch/GameLog.h"
#include "launch/GameStart.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

LaunchResult WithVariables(std::vector<std::pair<WideString, WideString>> environment) {
    LaunchResult result;
    result.environment = std::move(environment);
    return result;
}

TEST(BuildEnvironmentBlockTest, ReplacesLaunchVariablesInAnyLetterCase) {
    const std::vector<std::string> inherited = {
        "PATH=/bin",   "ze_build_hash=stale", "ZE_BUILD_HASHES=keep", "ZE_BUILD_HAS=keep",
        "Ze_Launch_Ticket=stale", "ZE_DEVICE_ID=stale", "ZE_DEVICE_ID", "HOME=/home/p",
    };
    const struct {
        std::vector<std::pair<WideString, WideString>> variables;
        std::vector<std::string> block;
    } cases[] = {
        {{{u"ZE_LAUNCH_TICKET", u"Vé-1"}, {u"ZE_DEVICE_ID", u"d"}, {u"ZE_BUILD_HASH", u"b"}},
         {"PATH=/bin", "ZE_BUILD_HASHES=keep", "ZE_BUILD_HAS=keep", "ZE_DEVICE_ID", "HOME=/home/p",
          "ZE_LAUNCH_TICKET=Vé-1", "ZE_DEVICE_ID=d", "ZE_BUILD_HASH=b"}},
        // An inherited ticket or id is not passed on when this launch has none.
        {{{u"ZE_BUILD_HASH", u"b"}},
         {"PATH=/bin", "ZE_BUILD_HASHES=keep", "ZE_BUILD_HAS=keep", "ZE_DEVICE_ID", "HOME=/home/p",
          "ZE_BUILD_HASH=b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildEnvironmentBlock(inherited, WithVariables(c.variables)), c.block);
    }
}

// Records what a started game does to the launcher window.
struct RecordingWindow : LaunchWindow {
    void Hide() override { ++hidden; }
    void Minimise() override { ++minimised; }
    int hidden = 0, minimised = 0;
};

class GameStartTest : public testing::Test {
protected:
    void SetUp() override {
        // The real path, so that it compares equal to what the game's `pwd -P` prints.
        GameFolder = fs::canonical(folder_.path()) / "game";
        fs::create_directories(GameFolder);
    }
    void TearDown() override {
        GameFolder = saved_;
        InterfaceLanguage = UiLanguage::Vietnamese;
    }

    // Waits for a file the started program writes last; empty if it never comes.
    static std::string AwaitFile(const Path& path) {
        for (int i = 0; i < 3000 && !fs::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ReadFile(path);
    }

    // A program that reports what it was started with into `report`, given to a shell as `$1`.
    static std::string ReportScript(const std::string& extra = "") {
        return "#!/bin/sh\n"
               "{ echo \"ticket=${ZE_LAUNCH_TICKET-none}\"; echo \"device=${ZE_DEVICE_ID-none}\";\n"
               "  echo \"build=${ZE_BUILD_HASH-none}\"; echo \"copies=$(env | grep -ic '^ze_build_hash=')\";\n"
               "  echo \"folder=$(pwd -P)\"; echo \"args=$*\"; " + extra + " } > report.tmp\n"
               "mv report.tmp report\n";
    }

    TempFolder folder_;
    Path saved_ = GameFolder;
};

TEST_F(GameStartTest, PreparesTheVariablesFromFingerprintDeviceAndTicket) {
    WriteFile(GameFolder / "Main.exe", "client");
    dev::DevServer server(folder_.path());
    dev::LauncherEndpoints endpoints(server);
    server.Start();
    const WideString base = ToWide(server.BaseUrl());
    const std::string buildHash = ComputeBuildHash();
    const std::string deviceId = ComputeDeviceId();
    if (deviceId.empty()) GTEST_SKIP() << "this machine has no machine identifier";

    endpoints.GiveTickets("T-9");
    LaunchResult result = PrepareLaunch(base, {});
    EXPECT_TRUE(result.ok);
    const std::vector<std::pair<WideString, WideString>> expected = {
        {u"ZE_LAUNCH_TICKET", u"T-9"}, {u"ZE_DEVICE_ID", ToWide(deviceId)}, {u"ZE_BUILD_HASH", ToWide(buildHash)}};
    EXPECT_EQ(result.environment, expected);

    server.SetFault("/launcher/ticket", {dev::FaultKind::Status, 500, 1});
    result = PrepareLaunch(base, {});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.environment, std::vector(expected.begin() + 1, expected.end()));

    InterfaceLanguage = UiLanguage::English;
    endpoints.RefuseTickets("Bản cũ", "Too old");
    result = PrepareLaunch(base, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, (TextPair{u"Too old", u"Bản cũ"})) << "the refusal keeps both languages";
    EXPECT_TRUE(result.environment.empty());
}

TEST_F(GameStartTest, StartsTheGameWithItsVariablesAndHidesOrMinimisesTheWindow) {
    // A descriptor the launcher holds open must not reach the game (the instance lock is one).
    const int held = ::dup(2);
    ASSERT_GE(held, 3);
    const std::string fd = std::to_string(held);
    ::setenv("ze_build_hash", "stale", 1);
    for (const bool closeOnPlay : {false, true}) {
        fs::remove(GameFolder / "report");
        // Written without permission bits, as a download is.
        WriteFile(GameFolder / "Main.exe",
                  ReportScript("[ -e /proc/$$/fd/" + fd + " ] && echo leaked;"));
        RecordingWindow window;
        const LaunchOutcome outcome = StartGameClient(
            WithVariables({{u"ZE_DEVICE_ID", u"dev"}, {u"ZE_BUILD_HASH", u"build"}}),
            {.closeOnPlay = closeOnPlay}, window);
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.program, ToWide((GameFolder / "Main.exe").string()));
        EXPECT_EQ(window.hidden, closeOnPlay ? 1 : 0);
        EXPECT_EQ(window.minimised, closeOnPlay ? 0 : 1);
        EXPECT_EQ(AwaitFile(GameFolder / "report"),
                  "ticket=none\ndevice=dev\nbuild=build\ncopies=1\nfolder=" + GameFolder.string() + "\nargs=\n");
    }
    ::unsetenv("ze_build_hash");
    ::close(held);
}

// Wine and umu tried by their command lines: stand-ins that report what they got. Each runs the
// client in the game folder's own prefix, whatever prefix the player's environment names; umu
// also gets its game id and the Proton of launcher.ini. The game is followed to its end and its
// output, after the command line that started it, is in the log.
TEST_F(GameStartTest, RunsAWindowsProgramThroughItsRunnerInTheFoldersPrefix) {
    WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
    const std::string program = (GameFolder / "Main.exe").string();
    const std::string prefix = (GameFolder / ".launcher" / "wine").string();
    ::setenv("WINEPREFIX", (folder_ / "home" / ".wine").c_str(), 1);
    const struct {
        const char* name;
        const char* proton;
        std::string extra;
    } cases[] = {
        {"wine", "GE-Proton9-4", "prefix=" + prefix + "\ngameid=none\nproton=none\n"},
        {"umu-run", "GE-Proton9-4", "prefix=" + prefix + "\ngameid=0\nproton=GE-Proton9-4\n"},
        {"umu-run", "", "prefix=" + prefix + "\ngameid=0\nproton=none\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.proton);
        fs::remove(GameFolder / "report");
        const Path runner = folder_ / "bin" / c.name;
        WriteFile(runner, ReportScript("echo \"prefix=${WINEPREFIX-none}\"; echo \"gameid=${GAMEID-none}\"; "
                                       "echo \"proton=${PROTONPATH-none}\";"));
        fs::permissions(runner, fs::perms::owner_all);
        const LauncherSettings settings{.closeOnPlay = false, .runner = runner.string(), .proton = c.proton};

        RecordingWindow window;
        LaunchOutcome outcome = StartGameClient(WithVariables({{u"ZE_BUILD_HASH", u"b"}}), settings, window);
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.program, ToWide(runner.string() + " " + program));
        EXPECT_EQ(AwaitFile(GameFolder / "report"), "ticket=none\ndevice=none\nbuild=b\ncopies=1\nfolder=" +
                                                        GameFolder.string() + "\nargs=" + program + "\n" + c.extra);
        ASSERT_TRUE(outcome.game);
        EXPECT_EQ(WatchGame(*outcome.game).code, 0);
        const std::string log = ReadFile(GameFolder / ".launcher" / "game.log");
        EXPECT_TRUE(log.starts_with("$ WINEPREFIX=" + prefix)) << log;
        EXPECT_NE(log.find("'" + runner.string() + "' '" + program + "'\n"), std::string::npos) << log;
    }
    ::unsetenv("WINEPREFIX");
    EXPECT_FALSE(fs::exists(folder_ / "home" / ".wine"));
}

// The log keeps the last run whole up to 8 MiB and the run before as ".1"; an exit with a code
// soon after the start counts as a crash, a clean one or a late one does not.
TEST_F(GameStartTest, TheLogIsBoundedAndTheRunBeforeIsKept) {
    RecordingWindow window;
    WriteFile(GameFolder / "Main.exe", "#!/bin/sh\necho first run\nexit 0\n");
    LaunchOutcome outcome = StartGameClient(WithVariables({}), {.closeOnPlay = false}, window);
    ASSERT_TRUE(outcome.game);
    EXPECT_FALSE(EndedEarly(WatchGame(*outcome.game)));

    // 9 MiB of output, then a failure.
    WriteFile(GameFolder / "Main.exe", "#!/bin/sh\nhead -c 9437184 /dev/zero | tr '\\0' x\nexit 5\n");
    outcome = StartGameClient(WithVariables({}), {.closeOnPlay = false}, window);
    ASSERT_TRUE(outcome.game);
    const GameEnd end = WatchGame(*outcome.game);
    EXPECT_EQ(end.code, 5);
    EXPECT_TRUE(EndedEarly(end));
    EXPECT_FALSE(EndedEarly({.code = 5, .ranMs = EarlyExitMs}));
    EXPECT_FALSE(EndedEarly({.code = 0, .ranMs = 10}));
    const Path log = GameFolder / ".launcher" / "game.log";
    EXPECT_NE(ReadFile(log.string() + ".1").find("first run\n"), std::string::npos);
    const std::string text = ReadFile(log);
    EXPECT_LE(text.size(), static_cast<size_t>(RunLogLimit) + 100);
    EXPECT_GE(text.size(), static_cast<size_t>(RunLogLimit));
    EXPECT_TRUE(text.ends_with("[the launcher kept the first 8 MiB of this run's output]\n"));
}

TEST_F(GameStartTest, AFailedStartNamesTheProgramAndTheReason) {
    const std::string program = (GameFolder / "Main.exe").string();
    const struct {
        const char* contents;  // nullptr: no file; "/": a folder
        const char* runner;
        std::string reason;
    } cases[] = {
        {nullptr, "", "No such file or directory"},
        {"/", "", "Is a directory"},
        {"plain text", "", "Exec format error"},
        // "MZ" alone is a DOS program, which no runner starts.
        {"MZ", "ze-no-such-runner", "Exec format error"},
    };
    InterfaceLanguage = UiLanguage::English;
    for (const auto& c : cases) {
        fs::remove_all(GameFolder / "Main.exe");
        if (c.contents && std::string(c.contents) == "/") {
            fs::create_directory(GameFolder / "Main.exe");
        } else if (c.contents) {
            WriteFile(GameFolder / "Main.exe", c.contents);
        }
        RecordingWindow window;
        const LaunchOutcome outcome =
            StartGameClient(WithVariables({{u"ZE_BUILD_HASH", u"b"}}), {.runner = c.runner}, window);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(ToUtf8(ResultText(ResultKindOfLaunch(outcome), 0, Shown(outcome.message), false)),
                  "Cannot start the game: " + program + " (" + c.reason + ")");
        EXPECT_EQ(window.hidden + window.minimised, 0);
    }

    // A Windows program whose runner is missing says which one, in both languages.
    for (const char* runner : {"/no/such/runner", "ze-no-such-runner"}) {
        WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
        RecordingWindow window;
        const LaunchOutcome outcome =
            StartGameClient(WithVariables({{u"ZE_BUILD_HASH", u"b"}}), {.runner = runner}, window);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.message, (TextPair{u"the runner " + ToWide(runner) + u" set in launcher.ini (Runner=) was not found.",
                                             u"không tìm thấy trình chạy " + ToWide(runner) + u" đặt trong launcher.ini (Runner=)."}));
        EXPECT_EQ(window.hidden + window.minimised, 0);
    }

    // A preparation that failed starts nothing and reports its own text.
    LaunchResult refused;
    refused.ok = false;
    refused.message = Untranslated(u"Too old");
    WriteFile(GameFolder / "Main.exe", ReportScript());
    RecordingWindow window;
    const LaunchOutcome outcome = StartGameClient(refused, {}, window);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(Shown(outcome.message), u"Too old");
    EXPECT_EQ(window.hidden + window.minimised, 0);
}

}  // namespace
}  // namespace launcher
