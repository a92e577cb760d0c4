// ze-launcher from outside: a virtual X server, real X input through xdotool, a local service
// server and a game folder of its own. The launcher tells its state through ZE_STATE_DUMP; every
// other check looks at what a player would see: files, windows, processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "state/StatusLine.h"
#include "support/ChildProcess.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"
#include "support/ContentServer.h"
#include "support/FakeNotifications.h"
#include "ze-publish/Publish.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

// How long a step may take before the test gives up on it; generous, since sanitizer builds and a
// busy machine are slow. Nothing here measures speed.
constexpr auto StepLimit = test::ChildTimeLimit;

// Runs a command to its end and gives what it printed.
std::string RunCommand(const std::vector<std::string>& words, const Path& scratch) {
    const Path output = scratch / "command-output";
    RemoveFile(output);
    try {
        test::ChildProcess command(words.front(), {words.begin() + 1, words.end()}, output);
        command.Wait();
    } catch (const std::exception&) {
        return {};
    }
    return test::ReadFile(output);
}

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = StepLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool ProcessAlive(pid_t pid) {
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 3, ") Z") != 0;
}

// One virtual X server for the whole suite.
test::VirtualDisplay Display;

class LauncherWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (RunCommand({"sh", "-c", "command -v Xvfb && command -v xdotool"}, test::TempFolder().path()).empty()) {
            return;
        }
        Display = test::StartVirtualDisplay();
        if (Display.name.empty()) return;
        ::setenv("DISPLAY", Display.name.c_str(), 1);
    }

    static void TearDownTestSuite() { test::StopVirtualDisplay(Display); }

    void SetUp() override {
        if (Display.name.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        PrepareGame();
    }

    // The game folder with the launcher in it, the stand-in client's source and the server.
    void PrepareGame() {
        game_ = folder_ / "game";
        for (const char* name : {"game", "source/Data", "tree", "run", "config", "home"}) {
            CreateFolders(folder_ / name);
        }
        ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), game_ / "ze-launcher"));
        program_ = game_ / "ze-launcher";
        // The stand-in game client notes the variables it was given.
        test::WriteFile(folder_ / "source" / "Main.exe",
                        "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\n"
                        "env | grep '^ZE_' | sort >launch-environment.new\n"
                        "mv launch-environment.new launch-environment.txt\n");
        server_.Start();
    }

    void TearDown() override {
        launchers_.clear();
        if (relaunched_ > 0 && ProcessAlive(relaunched_)) ::kill(relaunched_, SIGKILL);
        server_.Stop();
    }

    void Publish(std::vector<std::string> launcherFiles = {}, int64_t packBytes = 0) {
        publish::PublishOptions options;
        options.source = folder_ / "source";
        options.out = folder_ / "tree";
        options.launcherFiles = std::move(launcherFiles);
        options.packBytes = packBytes;
        if (packBytes > 0) options.mirrorUrls = {server_.BaseUrl()};
        test::SignForDevelopment(options);
        publish::PublishTree(options);
    }

    test::ChildProcess& StartLauncher(const std::vector<std::string>& arguments = {},
                                      const std::string& display = Display.name,
                                      const std::string& dpi = "96") {
        // The display's variables: the X server's, unless the test gives a session of its own.
        std::vector<std::string> environment = session_;
        if (environment.empty()) environment.push_back("DISPLAY=" + display);
        for (std::string variable : {"ZE_DPI=" + dpi, "ZE_STATE_DUMP=" + (folder_ / "state").string(),
                                     "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                     "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                     "XDG_DATA_HOME=" + (folder_ / "data").string(),
                                     "HOME=" + (folder_ / "home").string()}) {
            environment.push_back(std::move(variable));
        }
        return launchers_.emplace_back(program_.string(), arguments, folder_ / "launcher.log",
                                       test::ChildOptions{.environment = environment, .appendOutput = true});
    }

    // A stand-in game client that notes its variables, then shows a window titled `title`
    // (xmessage's) once the file "show" is in the game folder; its process id goes to "pid".
    void PublishWindowedClient(const std::string& title) {
        test::WriteFile(folder_ / "source" / "Main.exe",
                        "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\necho $$ >pid\n"
                        "env | grep '^ZE_' | sort >launch-environment.new\n"
                        "mv launch-environment.new launch-environment.txt\n"
                        "while [ ! -e show ]; do sleep 0.02; done\n"
                        "exec xmessage -title '" + title + "' -timeout 60 playing\n");
    }

    bool Ended(test::ChildProcess& process) const { return !ProcessAlive(process.Pid()); }

    std::map<std::string, std::string> State() const {
        std::map<std::string, std::string> values;
        std::istringstream lines(test::ReadFile(folder_ / "state"));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    // Waits until the state has every one of `wanted`.
    bool WaitForState(const std::map<std::string, std::string>& wanted) const {
        return WaitUntil([&] {
            const auto state = State();
            for (const auto& [key, value] : wanted) {
                const auto found = state.find(key);
                if (found == state.end() || found->second != value) return false;
            }
            return true;
        });
    }

    std::string Xdotool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "xdotool");
        std::string output = RunCommand(arguments, folder_.path());
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
        return output;
    }

    // The shown launcher window of process `pid`; empty when it has none.
    std::string VisibleWindowOf(pid_t pid) const {
        const std::string found =
            Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid), "--classname", "VoZodevozoWindow"});
        return found.substr(0, found.find('\n'));
    }

    // A real click at a point of the window given in Dips (one Dip is one pixel at 96 DPI).
    void Click(const std::string& window, int x, int y) const {
        Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        Xdotool({"click", "1"});
    }

    // Looks while the launcher writes, so files may come and go during the walk.
    bool PartFilesLeft() const {
        std::error_code error;
        std::filesystem::recursive_directory_iterator item(game_, error), end;
        for (; !error && item != end; item.increment(error)) {
            if (item->path().extension() == ".part") return true;
        }
        return false;
    }

    std::string Log() const { return test::ReadFile(folder_ / "launcher.log"); }

    test::TempFolder folder_;
    Path game_;
    Path program_;  // the launcher the test starts: the one in the game folder unless a test says
    dev::DevServer server_{folder_ / "tree"};
    dev::LauncherEndpoints endpoints_{server_};
    std::deque<test::ChildProcess> launchers_;  // kept in place: tests hold references
    pid_t relaunched_ = -1;                     // a launcher started by another, not by the test
    std::vector<std::string> session_;          // the display's variables, when not the X server's
};

constexpr int CloseX = 970, CloseY = 31;  // the header's close button
constexpr int MainX = 852, MainY = 522;   // the action bar's main button

TEST_F(LauncherWindowTest, FirstStartAsksForTheServerInstallsAndPlays) {
    // Enough files that the first install goes through packs, the way a new player's does.
    for (int i = 0; i < 4100; ++i) {
        test::WriteFile(folder_ / "source" / "Data" / ("f" + std::to_string(i % 41)) / (std::to_string(i) + ".bin"),
                        std::to_string(i));
    }
    PublishWindowedClient("stand-in game");
    Publish({}, 64 * 1024);
    test::ChildProcess& launcher = StartLauncher();

    // Without an address the dialog is open with the server field focused: typing goes there.
    ASSERT_TRUE(WaitForState({{"phase", "0"}, {"settingsOpen", "1"}, {"focusedEdit", "1001"}})) << Log();
    const std::string window = VisibleWindowOf(launcher.Pid());
    ASSERT_FALSE(window.empty());
    Xdotool({"windowfocus", "--sync", window});
    Xdotool({"type", "--delay", "5", server_.BaseUrl()});
    Xdotool({"key", "Return"});

    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}, {"settingsOpen", "0"}})) << Log();
    EXPECT_EQ(State()["status"], "Đã cài đặt game xong. Sẵn sàng vào game!");
    EXPECT_NE(test::ReadFile(game_ / "config.ini").find("ServerIP=" + server_.BaseUrl()), std::string::npos);
    EXPECT_EQ(test::ReadFile(game_ / "Data" / "f40" / "4099.bin"), "4099");

    // PLAY starts the game client with its three variables and hides the launcher, which ends
    // once the game's window has shown.
    Click(window, MainX, MainY);
    const Path received = game_ / "launch-environment.txt";
    ASSERT_TRUE(WaitUntil([&] { return PathExists(received); })) << Log();
    const std::string environment = test::ReadFile(received);
    for (const char* name : {"ZE_BUILD_HASH=", "ZE_DEVICE_ID=", "ZE_LAUNCH_TICKET="}) {
        EXPECT_NE(environment.find(name), std::string::npos) << name;
    }
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowOf(launcher.Pid()).empty(); })) << Log();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(Ended(launcher)) << "the launcher waits for the game's window";
    test::WriteFile(game_ / "show", "");
    EXPECT_EQ(launcher.Wait(), 0) << Log();
    EXPECT_TRUE(test::WindowShown(Display.name, "stand-in game"));
    ::kill(std::stoi(test::ReadFile(game_ / "pid")), SIGTERM);
}

// Close-on-play, and the game fails at once: the launcher comes back and says how it ended.
TEST_F(LauncherWindowTest, AGameThatFailsAtOnceBringsTheLauncherBack) {
    test::WriteFile(folder_ / "source" / "Main.exe", "#!/bin/sh\necho 'cannot load Data' >&2\nexit 3\n");
    Publish();
    test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()});
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}})) << Log();
    const std::string window = VisibleWindowOf(launcher.Pid());
    ASSERT_FALSE(window.empty());
    Click(window, MainX, MainY);
    ASSERT_TRUE(WaitForState({{"result", "12"}})) << Log();
    EXPECT_EQ(State()["status"], "Game đã đóng bất ngờ (mã 3).");
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowOf(launcher.Pid()) == window; })) << Log();
    EXPECT_NE(test::ReadFile(game_ / ".launcher" / "game.log").find("cannot load Data\n"), std::string::npos);
    Click(window, CloseX, CloseY);
    EXPECT_EQ(launcher.Wait(), 0) << Log();
}

// The first PLAY right after the first install, under real Wine with the sample Windows client:
// the prefix the install prepared hands the game the display, its window shows, and then the
// launcher (close-on-play) ends. CI runs it ten times in a row, each on a fresh prefix.
TEST_F(LauncherWindowTest, TheFirstPlayUnderWineShowsTheGamesWindow) {
    if (RunCommand({"sh", "-c", "command -v wine"}, folder_.path()).empty()) GTEST_SKIP() << "wine is not installed here";
    ASSERT_TRUE(test::BuildSampleClient(folder_ / "source" / "Main.exe"))
        << "x86_64-w64-mingw32-gcc is needed beside wine (tools/install-deps.sh installs both)";
    Publish();
    test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()});
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}})) << Log();
    const std::string window = VisibleWindowOf(launcher.Pid());
    ASSERT_FALSE(window.empty());
    Click(window, MainX, MainY);
    const std::string title = "ZE Velor sample client";
    EXPECT_TRUE(WaitUntil([&] { return test::WindowShown(Display.name, title); })) << Log();
    EXPECT_EQ(launcher.Wait(), 0) << Log();
    const std::string log = test::ReadFile(game_ / ".launcher" / "game.log");
    EXPECT_NE(log.find("client window shown at "), std::string::npos) << log;
    EXPECT_EQ(log.find("nodrv_CreateWindow"), std::string::npos) << log;
    EXPECT_NE(test::ReadFile(game_ / "launch-environment.txt").find("ZE_BUILD_HASH="), std::string::npos);
    // What the game left of the prefix ends with the test.
    RunCommand({"env", "WINEPREFIX=" + (game_ / ".launcher" / "wine").string(), "wineserver", "-k"}, folder_.path());
}

// A screen reader's view, through the desktop's accessibility stack: a session bus of the test's
// own, accessibility turned on as a screen reader turns it on, and the tree read with pyatspi
// (tests/shell/accessible_tree.py says what it checks).
TEST_F(LauncherWindowTest, AScreenReaderReadsTheWindowInBothLanguagesAndFollowsTheFocus) {
    Publish();
    const Path output = folder_ / "accessible-tree.log";
    int code = -1;
    try {
        test::ChildProcess reader(
            "dbus-run-session", {"--", "/usr/bin/python3", (Path(ZE_SOURCE_DIR) / "tests/shell/accessible_tree.py").string()},
            output,
            test::ChildOptions{.environment = {"DISPLAY=" + Display.name, "ZE_DPI=96",
                                               "ZE_TEST_LAUNCHER=" + program_.string(),
                                               "ZE_TEST_SERVER=" + server_.BaseUrl(),
                                               "ZE_TEST_LOG=" + (folder_ / "launcher.log").string(),
                                               "ZE_STATE_DUMP=" + (folder_ / "state").string(),
                                               "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                               "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                               "XDG_DATA_HOME=" + (folder_ / "data").string(),
                                               "HOME=" + (folder_ / "home").string(),
                                               "GSETTINGS_BACKEND=memory"}});
        code = reader.Wait();
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no session bus: " << error.what();
    }
    if (code == 77) GTEST_SKIP() << "no accessibility bus: " << test::ReadFile(output);
    EXPECT_EQ(code, 0) << test::ReadFile(output) << Log();
}

TEST_F(LauncherWindowTest, LaterStartsRaiseTheFirstWindowAndEnd) {
    Publish();
    test::ChildProcess& first = StartLauncher({"--SERVER", server_.BaseUrl()});
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}})) << Log();
    const std::string window = VisibleWindowOf(first.Pid());
    ASSERT_FALSE(window.empty());
    // The window's icon comes at the sizes task bars and switchers show, each size whole.
    std::istringstream icon(RunCommand({"xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"}, folder_.path()));
    std::string word;
    std::vector<int64_t> values;
    while (icon >> word) {
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) values.push_back(std::stoll(word));
    }
    std::vector<std::string> sizes;
    for (size_t at = 0; at + 1 < values.size(); at += 2 + static_cast<size_t>(values[at] * values[at + 1])) {
        sizes.push_back(std::to_string(values[at]) + "x" + std::to_string(values[at + 1]));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"16x16", "32x32", "48x48", "64x64", "128x128"}));
    Xdotool({"windowunmap", "--sync", window});
    ASSERT_TRUE(VisibleWindowOf(first.Pid()).empty());

    // Several starts at once: each hands over and ends with 0, whatever the order.
    std::vector<test::ChildProcess*> later;
    for (int i = 0; i < 4; ++i) later.push_back(&StartLauncher());
    for (test::ChildProcess* start : later) EXPECT_EQ(start->Wait(), 0) << Log();
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowOf(first.Pid()) == window; }));
    EXPECT_TRUE(WaitUntil([&] { return Xdotool({"getwindowfocus"}) == window; }));
    EXPECT_TRUE(ProcessAlive(first.Pid()));

    Click(window, CloseX, CloseY);
    EXPECT_EQ(first.Wait(), 0) << Log();
}

// A desktop's display settings write Xft.dpi into the X resources: the open window takes the new
// scale at once, without being moved or focused. On the 1280 × 800 screen, 144 DPI would make the
// window 1500 × 930: it draws at the largest DPI that fits instead, and stays on the screen.
TEST_F(LauncherWindowTest, FollowsTheDesktopScaleAsTheSettingsChangeIt) {
    Publish();
    test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()}, Display.name, "none");
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}})) << Log();
    const std::string window = VisibleWindowOf(launcher.Pid());
    ASSERT_FALSE(window.empty());
    const auto field = [&](const char* name) {
        const std::string geometry = Xdotool({"getwindowgeometry", window});
        const size_t at = geometry.find(name);
        if (at == std::string::npos) return geometry;
        const size_t from = at + std::string_view(name).size();
        return geometry.substr(from, geometry.find_first_of(" \n", from) - from);
    };
    const auto size = [&] { return field("Geometry: "); };
    EXPECT_EQ(size(), "1000x620");
    // Moved near the bottom right corner, where the larger window would reach past the edges: it
    // is moved in just enough.
    Xdotool({"windowmove", "--sync", window, "250", "170"});

    const auto setResources = [&](const std::string& text) {
        RunCommand({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", text},
                   folder_.path());
    };
    setResources("Xft.antialias:\t1\nXft.dpi:\t144\n");
    EXPECT_TRUE(WaitUntil([&] { return size() == "1271x788"; })) << size();
    EXPECT_TRUE(WaitUntil([&] { return field("Position: ") == "9,12"; })) << field("Position: ");
    setResources("Xft.antialias:\t1\n");
    EXPECT_TRUE(WaitUntil([&] { return size() == "1000x620"; })) << size();
    RunCommand({"xprop", "-root", "-remove", "RESOURCE_MANAGER"}, folder_.path());

    Click(window, CloseX, CloseY);
    EXPECT_EQ(launcher.Wait(), 0) << Log();
}

TEST_F(LauncherWindowTest, ClosingDuringASlowDownloadEndsOnceTheRunStops) {
    test::WriteFile(folder_ / "source" / "Data" / "big.bin", std::string(4 << 20, 'z'));
    Publish();
    server_.SetFault("/content/Data/big.bin", dev::MakeFault("slow", "32768", ""));
    test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()});
    ASSERT_TRUE(WaitUntil([&] { return PartFilesLeft(); })) << Log();
    const std::string window = VisibleWindowOf(launcher.Pid());
    ASSERT_FALSE(window.empty());

    Click(window, CloseX, CloseY);
    // Hidden at once; the process ends when the run has noticed the stop. The unfinished download
    // stays as a part, never in the file's place, and the next start asks only for the rest.
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowOf(launcher.Pid()).empty(); }));
    EXPECT_EQ(launcher.Wait(), 0) << Log();
    EXPECT_FALSE(PathExists(game_ / "Data" / "big.bin"));
    const int64_t kept = FileSizeOf(game_ / "Data" / "big.bin.part");
    ASSERT_GT(kept, 0);

    server_.ClearFaults();
    const int64_t sentBefore = server_.BytesSent("/content/Data/big.bin");
    test::ChildProcess& next = StartLauncher({"--server", server_.BaseUrl()});
    // The first install goes on, and says it installed the game.
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}})) << Log();
    EXPECT_EQ(server_.BytesSent("/content/Data/big.bin") - sentBefore, (4 << 20) - kept);
    EXPECT_EQ(test::ReadFile(game_ / "Data" / "big.bin"), std::string(4 << 20, 'z'));
    EXPECT_FALSE(PartFilesLeft());
    Click(VisibleWindowOf(next.Pid()), CloseX, CloseY);
    EXPECT_EQ(next.Wait(), 0) << Log();
}

// A run that ends while the window is out of sight calls the player back: the desktop's
// notification service (a stand-in, on a session bus of the test's own where a desktop keeps it)
// hears the status line, and the window asks for attention. One that ends in front says nothing.
TEST_F(LauncherWindowTest, ARunThatEndsWhileTheWindowIsHiddenNotifiesThePlayer) {
    test::FakeNotifications service(folder_ / "run" / "bus");
    ASSERT_TRUE(service.Ok()) << service.Failure();
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "in front");
        // A new build of the file each time, slow enough to act on the window during the run.
        test::WriteFile(folder_ / "source" / "Data" / "big.bin", std::string(384 << 10, hidden ? 'h' : 'f'));
        Publish();
        server_.SetFault("/content/Data/big.bin", dev::MakeFault("slow", "131072", ""));
        RemoveFile(folder_ / "state");
        test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()});
        ASSERT_TRUE(WaitUntil([&] { return PartFilesLeft(); })) << Log();
        const std::string window = VisibleWindowOf(launcher.Pid());
        ASSERT_FALSE(window.empty());
        Xdotool({hidden ? "windowunmap" : "windowfocus", "--sync", window});
        if (hidden) {
            ASSERT_TRUE(service.ServeUntil([&] { return !service.calls.empty(); }, [] {}, StepLimit)) << Log();
            const std::string hints = RunCommand({"xprop", "-id", window, "WM_HINTS"}, folder_.path());
            EXPECT_NE(hints.find("The urgency hint bit is set"), std::string::npos) << hints;
            // A hidden window paints nothing, and so tells nothing: shown again, it tells the
            // status line the notification carried.
            Xdotool({"windowmap", "--sync", window});
            ASSERT_TRUE(WaitForState({{"phase", "2"}})) << Log();
            EXPECT_EQ(service.calls.size(), 1u);
            EXPECT_EQ(service.calls[0].summary, "ZE Velor");
            EXPECT_EQ(service.calls[0].body, State()["status"]);
            EXPECT_EQ(service.calls[0].hints["desktop-entry"], "ze-launcher");
        } else {
            ASSERT_TRUE(WaitForState({{"phase", "2"}})) << Log();
            EXPECT_FALSE(service.ServeUntil([&] { return !service.calls.empty(); }, [] {}, std::chrono::seconds(2)));
        }
        server_.ClearFaults();
        launcher.Signal(SIGTERM);
        EXPECT_EQ(launcher.Wait(), 0) << Log();
    }
}

TEST_F(LauncherWindowTest, LosingTheDisplayDuringADownloadStopsTheRunAndEnds) {
    test::WriteFile(folder_ / "source" / "Data" / "big.bin", std::string(4 << 20, 'z'));
    Publish();
    server_.SetFault("/content/Data/big.bin", dev::MakeFault("slow", "32768", ""));
    test::VirtualDisplay own = test::StartVirtualDisplay();
    ASSERT_FALSE(own.name.empty());
    test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()}, own.name);
    ASSERT_TRUE(WaitUntil([&] { return PartFilesLeft(); })) << Log();

    test::StopVirtualDisplay(own);
    EXPECT_EQ(launcher.Wait(), 1) << Log();
    EXPECT_NE(Log().find("The display is gone; the launcher ends."), std::string::npos) << Log();
    // The run stopped: what arrived waits, as a part, for the next start.
    EXPECT_FALSE(PathExists(game_ / "Data" / "big.bin"));
    EXPECT_TRUE(PartFilesLeft());
}

TEST_F(LauncherWindowTest, SelfUpdateReplacesTheProgramAndTheNewOneTakesOver) {
    // The new build: the same program with bytes of its own at the end.
    std::string newProgram = test::ReadFile(test::BuildProgram("ze-launcher"));
    newProgram += "\nnext build\n";
    test::WriteFile(folder_ / "source" / "ze-launcher", newProgram);
    test::WriteFile(folder_ / "source" / "Data" / "a.bin", "game data");
    Publish({"ze-launcher"});

    test::ChildProcess& old = StartLauncher({"--server", server_.BaseUrl()});
    // The old launcher hands over and ends; the new one, started with --updated, finishes the run.
    EXPECT_EQ(old.Wait(), 0) << Log();
    ASSERT_TRUE(WaitUntil([&] {
        auto state = State();
        return state["pid"] != std::to_string(old.Pid()) && state["phase"] == "2";
    })) << Log();
    const pid_t next = std::stoi(State()["pid"]);
    relaunched_ = next;
    EXPECT_EQ(test::ReadFile(game_ / "ze-launcher"), newProgram);
    EXPECT_EQ(test::ReadFile(game_ / "Data" / "a.bin"), "game data");
    // The set-aside old program was deleted by the new one once the old one had ended.
    for (const auto& item : std::filesystem::directory_iterator(game_)) {
        EXPECT_NE(item.path().extension(), ".old") << item.path();
    }
    const std::string window = VisibleWindowOf(next);
    ASSERT_FALSE(window.empty());
    Click(window, CloseX, CloseY);
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(next); })) << Log();
}

TEST_F(LauncherWindowTest, AnInstalledLauncherRunsThePlayersCopyWhichUpdatesItself) {
    // The launcher where a package puts it, with no game beside it; the player's game folder holds
    // a copy older than it, which must not run.
    const Path installed = folder_ / "usr" / "bin" / "ze-launcher";
    CreateFolders(installed.parent_path());
    ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), installed));
    const std::string packaged = test::ReadFile(installed);
    program_ = installed;
    game_ = folder_ / "data" / "ze-velor";
    CreateFolders(game_);
    test::WriteFile(game_ / "ze-launcher", "#!/bin/sh\nexit 3\n");
    ::chmod((game_ / "ze-launcher").c_str(), 0755);
    ASSERT_TRUE(SetModifiedTime(game_ / "ze-launcher", 1));
    // The server's launcher: a new build and a library of its bundle.
    const std::string newProgram = packaged + "\nnext build\n";
    test::WriteFile(folder_ / "source" / "ze-launcher", newProgram);
    test::WriteFile(folder_ / "source" / "lib" / "libextra.so.1", "library");
    test::WriteFile(folder_ / "source" / "Data" / "a.bin", "game data");
    Publish({"ze-launcher", "lib/libextra.so.1"});

    // The installed program becomes the copy (the same process), which replaces itself and its
    // library and hands over to the new copy.
    test::ChildProcess& first = StartLauncher({"--server", server_.BaseUrl()});
    EXPECT_EQ(first.Wait(), 0) << Log();
    ASSERT_TRUE(WaitUntil([&] {
        auto state = State();
        return state["pid"] != std::to_string(first.Pid()) && state["phase"] == "2";
    })) << Log();
    pid_t next = std::stoi(State()["pid"]);
    relaunched_ = next;
    EXPECT_EQ(test::ReadFile(game_ / "ze-launcher"), newProgram);
    EXPECT_EQ(test::ReadFile(game_ / "lib" / "libextra.so.1"), "library");
    EXPECT_EQ(test::ReadFile(game_ / "Data" / "a.bin"), "game data");
    EXPECT_EQ(test::ReadFile(installed), packaged);
    Click(VisibleWindowOf(next), CloseX, CloseY);
    ASSERT_TRUE(WaitUntil([&] { return !ProcessAlive(next); })) << Log();

    // The copy, newer than the installed program now, runs as it is.
    ::unlink((folder_ / "state").c_str());
    test::ChildProcess& later = StartLauncher();
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"pid", std::to_string(later.Pid())}})) << Log();
    EXPECT_EQ(test::ReadFile(game_ / "ze-launcher"), newProgram);
    Click(VisibleWindowOf(later.Pid()), CloseX, CloseY);
    EXPECT_EQ(later.Wait(), 0) << Log();
}

// The launcher on SDL's Wayland driver: weston with its X11 backend, in an X server of its own.
// Real X input (xdotool) on weston's output window reaches the launcher as Wayland input, and a
// screenshot of that window is what the compositor shows. kiosk-shell puts the one window at the
// output's top left, so a point of the window in Dips is the same point of the output, times the
// output's scale.
class LauncherWaylandTest : public LauncherWindowTest {
protected:
    // The X server is each test's own, large enough for an output at scale 2.
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}

    void SetUp() override {
        if (RunCommand({"sh", "-c", "command -v Xvfb && command -v xdotool && command -v weston && command -v convert"},
                       folder_.path())
                .empty()) {
            GTEST_SKIP() << "needs Xvfb, xdotool, weston and ImageMagick";
        }
        PrepareGame();
    }

    void TearDown() override {
        LauncherWindowTest::TearDown();
        if (weston_) {
            weston_->Signal(SIGTERM);
            weston_->Wait();
        }
        test::StopVirtualDisplay(xserver_);
    }

    // Starts weston at `scale` and points the launchers started next at it; the output is 1100 ×
    // 700 of its logical pixels.
    void StartWeston(int scale) {
        xserver_ = test::StartVirtualDisplay("2400x1500x24");
        ASSERT_FALSE(xserver_.name.empty());
        ::setenv("DISPLAY", xserver_.name.c_str(), 1);
        const Path runtime = folder_ / "weston";
        CreateFolders(runtime);
        ::chmod(runtime.c_str(), 0700);
        weston_ = std::make_unique<test::ChildProcess>(
            "weston",
            std::vector<std::string>{"--backend=x11-backend.so", "--shell=kiosk-shell.so", "--socket=wl-launcher",
                                     "--width=1100", "--height=700", "--scale=" + std::to_string(scale),
                                     "--use-pixman", "--idle-time=0"},
            folder_ / "weston.log",
            test::ChildOptions{.environment = {"DISPLAY=" + xserver_.name, "XDG_RUNTIME_DIR=" + runtime.string()}});
        const Path socket = runtime / "wl-launcher";
        ASSERT_TRUE(WaitUntil([&] { return PathExists(socket); })) << test::ReadFile(folder_ / "weston.log");
        ASSERT_TRUE(WaitUntil([&] {
            output_ = Xdotool({"search", "--class", "weston"});
            output_ = output_.substr(0, output_.find('\n'));
            return !output_.empty();
        }));
        scale_ = scale;
        // No X server for the launcher: a window that works only through X11 cannot pass here.
        session_ = {"DISPLAY=", "WAYLAND_DISPLAY=" + socket.string(), "SDL_VIDEODRIVER=wayland"};
    }

    // A real click at a point of the launcher's window in Dips.
    void ClickAt(int x, int y) const {
        Xdotool({"mousemove", "--window", output_, std::to_string(x * scale_), std::to_string(y * scale_)});
        Xdotool({"click", "1"});
    }

    // What weston's output shows now, as a PNG kept in the build folder for people to look at.
    Path Screenshot(const std::string& name) const {
        const Path folder = Path(ZE_BINARY_DIR) / "wayland-screens";
        CreateFolders(folder);
        const Path file = folder / (name + ".png");
        RemoveFile(file);
        RunCommand({"import", "-window", output_, file.string()}, folder_.path());
        return file;
    }

    struct Rgb {
        int r = -1, g = -1, b = -1;
        bool operator==(const Rgb&) const = default;
    };
    // The pixels of a rectangle of the picture, row by row.
    std::vector<Rgb> Pixels(const Path& picture, int x, int y, int width, int height) const {
        const std::string text =
            RunCommand({"convert", picture.string(), "-crop",
                        std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                            std::to_string(y),
                        "-depth", "8", "txt:-"},
                       folder_.path());
        std::vector<Rgb> pixels;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t open = line.find(": (");
            if (line.starts_with("#") || open == std::string::npos) continue;
            Rgb pixel;
            if (std::sscanf(line.c_str() + open, ": (%d,%d,%d", &pixel.r, &pixel.g, &pixel.b) == 3) pixels.push_back(pixel);
        }
        return pixels;
    }
    Rgb PixelAt(const Path& picture, int x, int y) const {
        const auto pixels = Pixels(picture, x, y, 1, 1);
        return pixels.empty() ? Rgb{} : pixels.front();
    }
    static bool Gold(const Rgb& pixel) { return pixel.r > 150 && pixel.g > 100 && pixel.r > pixel.b + 60; }
    static bool Black(const Rgb& pixel) { return pixel.r < 8 && pixel.g < 8 && pixel.b < 8; }

    std::unique_ptr<test::ChildProcess> weston_;
    test::VirtualDisplay xserver_;
    std::string output_;  // weston's output window on the X server
    int scale_ = 1;
};

TEST_F(LauncherWaylandTest, OnWestonTheWindowAsksForTheServerInstallsAndPlays) {
    StartWeston(1);
    test::WriteFile(folder_ / "source" / "Data" / "a.bin", "game data");
    Publish();
    test::ChildProcess& launcher = StartLauncher();
    ASSERT_TRUE(WaitForState({{"phase", "0"}, {"settingsOpen", "1"}, {"focusedEdit", "1001"}})) << Log();
    EXPECT_NE(Log().find("the window is on Wayland, shown through the"), std::string::npos) << Log();
    EXPECT_NE(Log().find("at 96 DPI"), std::string::npos) << Log();

    // The keyboard goes where the pointer is: over the window, then the address and Enter.
    Xdotool({"mousemove", "--window", output_, "600", "420"});
    Xdotool({"type", "--delay", "5", server_.BaseUrl()});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}, {"settingsOpen", "0"}})) << Log();
    EXPECT_EQ(test::ReadFile(game_ / "Data" / "a.bin"), "game data");

    // The frame fills 1000 × 620 of the output, with the gold main button where it is laid out.
    Xdotool({"mousemove", "--window", output_, "500", "300"});
    const Path shot = Screenshot("scale-1");
    EXPECT_TRUE(Gold(PixelAt(shot, MainX, MainY - 20))) << shot;
    EXPECT_TRUE(Gold(PixelAt(shot, 690, 522))) << shot;  // the right end of the full progress bar
    EXPECT_TRUE(Black(PixelAt(shot, 1050, 300))) << shot;
    EXPECT_TRUE(Black(PixelAt(shot, 500, 660))) << shot;

    ClickAt(MainX, MainY);
    const Path received = game_ / "launch-environment.txt";
    ASSERT_TRUE(WaitUntil([&] { return PathExists(received); })) << Log();
    EXPECT_NE(test::ReadFile(received).find("ZE_LAUNCH_TICKET="), std::string::npos);
    // The client ends at once, before any window of its own: the launcher comes back and says so.
    ASSERT_TRUE(WaitForState({{"result", std::to_string(static_cast<int>(ResultKind::GameEnded))}})) << Log();
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.Wait(), 0) << Log();
}

TEST_F(LauncherWaylandTest, AtScaleTwoTheFrameIsDrawnAtTwiceTheDpiAndClicksFindTheirTargets) {
    StartWeston(2);
    Publish();
    test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()});
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}})) << Log();
    EXPECT_NE(Log().find("at 192 DPI"), std::string::npos) << Log();
    Xdotool({"mousemove", "--window", output_, "1000", "600"});
    const Path shot = Screenshot("scale-2");
    EXPECT_TRUE(Gold(PixelAt(shot, MainX * 2, (MainY - 20) * 2))) << shot;
    EXPECT_TRUE(Gold(PixelAt(shot, 690 * 2, 522 * 2))) << shot;
    EXPECT_TRUE(Black(PixelAt(shot, 2100, 600))) << shot;
    // Drawn at the output's pixels, not scaled up from half as many: the brand's letters have
    // edges within the squares of 2 × 2 pixels that one logical pixel covers.
    const std::vector<Rgb> brand = Pixels(shot, 56, 30, 140, 70);
    ASSERT_EQ(brand.size(), 140u * 70u);
    int splitSquares = 0;
    for (int y = 0; y < 70; y += 2) {
        for (int x = 0; x < 140; x += 2) {
            const Rgb& corner = brand[static_cast<size_t>(y * 140 + x)];
            if (!(brand[static_cast<size_t>(y * 140 + x + 1)] == corner) ||
                !(brand[static_cast<size_t>((y + 1) * 140 + x)] == corner)) {
                ++splitSquares;
            }
        }
    }
    EXPECT_GT(splitSquares, 100) << shot;

    // A click in logical pixels finds the target laid out there: the language switch, then close.
    const std::string before = State()["status"];
    const bool vietnamese = before.find("Sẵn sàng") != std::string::npos;
    ClickAt(vietnamese ? 881 : 838, 31);  // "EN" or "VI", the other language
    EXPECT_TRUE(WaitUntil([&] { return State()["status"] != before; })) << Log();
    ClickAt(CloseX, CloseY);
    EXPECT_EQ(launcher.Wait(), 0) << Log();
}

// A Wayland session also has its X server (XWayland): the window is native when the Wayland driver
// gives one, and goes to X11 when it does not (here: no EGL library, so no renderer on Wayland).
TEST_F(LauncherWaylandTest, AWaylandSessionIsUsedNativelyAndX11WhenItFails) {
    StartWeston(1);
    Publish();
    const std::string wayland = session_[1];
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "Wayland fails" : "Wayland works");
        session_ = {"DISPLAY=" + xserver_.name, wayland};
        if (failing) session_.push_back("SDL_VIDEO_EGL_DRIVER=/nonexistent/libEGL.so.1");
        RemoveFile(folder_ / "state");
        const size_t logged = Log().size();
        test::ChildProcess& launcher = StartLauncher({"--server", server_.BaseUrl()});
        ASSERT_TRUE(WaitForState({{"phase", "2"}})) << Log();
        const std::string said = failing ? "the window is on X11 through XWayland, the Wayland window having failed"
                                         : "the window is on Wayland";
        EXPECT_NE(Log().find(said, logged), std::string::npos) << Log();
        launcher.Signal(SIGTERM);
        EXPECT_EQ(launcher.Wait(), 0) << Log();
    }
}

}  // namespace
}  // namespace launcher
