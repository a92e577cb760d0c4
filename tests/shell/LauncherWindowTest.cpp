// ze-launcher from outside: a virtual X server, real X input through xdotool, a local service
// server and a game folder of its own. The launcher tells its state through ZE_STATE_DUMP; every
// other check looks at what a player would see: files, windows, processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"
#include "support/ContentServer.h"
#include "ze-publish/Publish.h"

extern char** environ;

namespace launcher {
namespace {

using namespace std::chrono_literals;

// How long a step may take before the test gives up on it; generous, since sanitizer builds and a
// busy machine are slow. Nothing here measures speed.
constexpr auto StepLimit = 90s;

// Starts a program with the test's environment plus `extra`; stdout and stderr go to `output`.
pid_t Spawn(const std::vector<std::string>& words, const std::vector<std::string>& extra,
            const Path& output, int extraFd = -1) {
    // The extra variables replace those of the same name.
    std::vector<std::string> environment = extra;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        bool replaced = false;
        for (const std::string& given : extra) {
            replaced = replaced || text.substr(0, text.find('=') + 1) == given.substr(0, given.find('=') + 1);
        }
        if (!replaced) environment.emplace_back(text);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The exit code of a child, 128 + the signal that ended it, or -1 when it did not end in time.
int WaitForExit(pid_t pid, std::chrono::seconds limit = StepLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(20ms);
    }
}

// Runs a command to its end and gives what it printed.
std::string RunCommand(const std::vector<std::string>& words, const Path& scratch) {
    const Path output = scratch / "command-output";
    RemoveFile(output);
    const pid_t pid = Spawn(words, {}, output);
    if (pid < 0) return {};
    WaitForExit(pid);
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

struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;  // ":N"
};

// Starts Xvfb on a free display number; an empty name when it cannot.
VirtualDisplay StartVirtualDisplay() {
    VirtualDisplay display;
    int fds[2];
    if (::pipe(fds) != 0) return display;
    // Xvfb picks a free display number and writes it on descriptor 3.
    display.pid = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-dpi",
                         "96", "-noreset"},
                        {}, "/dev/null", fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        if (display.pid > 0) ::kill(display.pid, SIGTERM);
        return {};
    }
    display.name = ":" + number;
    return display;
}

void StopVirtualDisplay(VirtualDisplay& display) {
    if (display.pid > 0) {
        ::kill(display.pid, SIGTERM);
        WaitForExit(display.pid);
    }
    display = {};
}

// One virtual X server for the whole suite.
VirtualDisplay Display;

class LauncherWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (RunCommand({"sh", "-c", "command -v Xvfb && command -v xdotool"}, test::TempFolder().path()).empty()) {
            return;
        }
        Display = StartVirtualDisplay();
        if (Display.name.empty()) return;
        ::setenv("DISPLAY", Display.name.c_str(), 1);
    }

    static void TearDownTestSuite() { StopVirtualDisplay(Display); }

    void SetUp() override {
        if (Display.name.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        game_ = folder_ / "game";
        for (const char* name : {"game", "source/Data", "tree", "run", "config", "home"}) {
            CreateFolders(folder_ / name);
        }
        ASSERT_TRUE(CopyFileNew(test::BuildProgram("ze-launcher"), game_ / "ze-launcher"));
        // The stand-in game client notes the variables it was given.
        test::WriteFile(folder_ / "source" / "Main.exe",
                        "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\n"
                        "env | grep '^ZE_' | sort >launch-environment.new\n"
                        "mv launch-environment.new launch-environment.txt\n");
        server_.Start();
    }

    void TearDown() override {
        for (pid_t pid : launchers_) {
            if (ProcessAlive(pid)) ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, WNOHANG);
        }
        server_.Stop();
    }

    void Publish(std::vector<std::string> launcherFiles = {}, int64_t packBytes = 0) {
        publish::PublishOptions options;
        options.source = folder_ / "source";
        options.out = folder_ / "tree";
        options.launcherFiles = std::move(launcherFiles);
        options.packBytes = packBytes;
        if (packBytes > 0) options.mirrorUrl = server_.BaseUrl();
        options.signingKey = test::DevelopmentKey();
        publish::PublishTree(options);
    }

    pid_t StartLauncher(const std::vector<std::string>& arguments = {}, const std::string& display = Display.name) {
        std::vector<std::string> words{(game_ / "ze-launcher").string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const pid_t pid = Spawn(words,
                                {"DISPLAY=" + display, "ZE_DPI=96", "ZE_STATE_DUMP=" + (folder_ / "state").string(),
                                 "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                 "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                 "HOME=" + (folder_ / "home").string()},
                                folder_ / "launcher.log");
        if (pid > 0) launchers_.push_back(pid);
        return pid;
    }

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
    dev::DevServer server_{folder_ / "tree"};
    dev::LauncherEndpoints endpoints_{server_};
    std::vector<pid_t> launchers_;
};

constexpr int CloseX = 970, CloseY = 31;  // the header's close button
constexpr int MainX = 852, MainY = 522;   // the action bar's main button

TEST_F(LauncherWindowTest, FirstStartAsksForTheServerInstallsAndPlays) {
    // Enough files that the first install goes through packs, the way a new player's does.
    for (int i = 0; i < 4100; ++i) {
        test::WriteFile(folder_ / "source" / "Data" / ("f" + std::to_string(i % 41)) / (std::to_string(i) + ".bin"),
                        std::to_string(i));
    }
    Publish({}, 64 * 1024);
    const pid_t launcher = StartLauncher();
    ASSERT_GT(launcher, 0);

    // Without an address the dialog is open with the server field focused: typing goes there.
    ASSERT_TRUE(WaitForState({{"phase", "0"}, {"settingsOpen", "1"}, {"focusedEdit", "1001"}})) << Log();
    const std::string window = VisibleWindowOf(launcher);
    ASSERT_FALSE(window.empty());
    Xdotool({"windowfocus", "--sync", window});
    Xdotool({"type", "--delay", "5", server_.BaseUrl()});
    Xdotool({"key", "Return"});

    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "2"}, {"settingsOpen", "0"}})) << Log();
    EXPECT_EQ(State()["status"], "Đã cài đặt game xong. Sẵn sàng vào game!");
    EXPECT_NE(test::ReadFile(game_ / "config.ini").find("ServerIP=" + server_.BaseUrl()), std::string::npos);
    EXPECT_EQ(test::ReadFile(game_ / "Data" / "f40" / "4099.bin"), "4099");

    // PLAY starts the game client with its three variables, then the launcher closes.
    Click(window, MainX, MainY);
    const Path received = game_ / "launch-environment.txt";
    ASSERT_TRUE(WaitUntil([&] { return PathExists(received); })) << Log();
    const std::string environment = test::ReadFile(received);
    for (const char* name : {"ZE_BUILD_HASH=", "ZE_DEVICE_ID=", "ZE_LAUNCH_TICKET="}) {
        EXPECT_NE(environment.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(WaitForExit(launcher), 0) << Log();
}

TEST_F(LauncherWindowTest, LaterStartsRaiseTheFirstWindowAndEnd) {
    Publish();
    const pid_t first = StartLauncher({"--SERVER", server_.BaseUrl()});
    ASSERT_TRUE(WaitForState({{"phase", "2"}, {"result", "3"}})) << Log();
    const std::string window = VisibleWindowOf(first);
    ASSERT_FALSE(window.empty());
    Xdotool({"windowunmap", "--sync", window});
    ASSERT_TRUE(VisibleWindowOf(first).empty());

    // Several starts at once: each hands over and ends with 0, whatever the order.
    std::vector<pid_t> later;
    for (int i = 0; i < 4; ++i) later.push_back(StartLauncher());
    for (pid_t pid : later) EXPECT_EQ(WaitForExit(pid), 0) << Log();
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowOf(first) == window; }));
    EXPECT_TRUE(WaitUntil([&] { return Xdotool({"getwindowfocus"}) == window; }));
    EXPECT_TRUE(ProcessAlive(first));

    Click(window, CloseX, CloseY);
    EXPECT_EQ(WaitForExit(first), 0) << Log();
}

TEST_F(LauncherWindowTest, ClosingDuringASlowDownloadEndsOnceTheRunStops) {
    test::WriteFile(folder_ / "source" / "Data" / "big.bin", std::string(4 << 20, 'z'));
    Publish();
    server_.SetFault("/content/Data/big.bin", dev::MakeFault("slow", "32768", ""));
    const pid_t launcher = StartLauncher({"--server", server_.BaseUrl()});
    ASSERT_TRUE(WaitUntil([&] { return PartFilesLeft(); })) << Log();
    const std::string window = VisibleWindowOf(launcher);
    ASSERT_FALSE(window.empty());

    Click(window, CloseX, CloseY);
    // Hidden at once; the process ends when the run has noticed the stop, and takes its
    // unfinished download with it.
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowOf(launcher).empty(); }));
    EXPECT_EQ(WaitForExit(launcher), 0) << Log();
    EXPECT_FALSE(PartFilesLeft());
    EXPECT_FALSE(PathExists(game_ / "Data" / "big.bin"));
}

TEST_F(LauncherWindowTest, LosingTheDisplayDuringADownloadStopsTheRunAndEnds) {
    test::WriteFile(folder_ / "source" / "Data" / "big.bin", std::string(4 << 20, 'z'));
    Publish();
    server_.SetFault("/content/Data/big.bin", dev::MakeFault("slow", "32768", ""));
    VirtualDisplay own = StartVirtualDisplay();
    ASSERT_FALSE(own.name.empty());
    const pid_t launcher = StartLauncher({"--server", server_.BaseUrl()}, own.name);
    ASSERT_TRUE(WaitUntil([&] { return PartFilesLeft(); })) << Log();

    StopVirtualDisplay(own);
    EXPECT_EQ(WaitForExit(launcher), 1) << Log();
    EXPECT_NE(Log().find("The display is gone; the launcher ends."), std::string::npos) << Log();
    EXPECT_FALSE(PartFilesLeft());
}

TEST_F(LauncherWindowTest, SelfUpdateReplacesTheProgramAndTheNewOneTakesOver) {
    // The new build: the same program with bytes of its own at the end.
    std::string newProgram = test::ReadFile(test::BuildProgram("ze-launcher"));
    newProgram += "\nnext build\n";
    test::WriteFile(folder_ / "source" / "ze-launcher", newProgram);
    test::WriteFile(folder_ / "source" / "Data" / "a.bin", "game data");
    Publish({"ze-launcher"});

    const pid_t old = StartLauncher({"--server", server_.BaseUrl()});
    // The old launcher hands over and ends; the new one, started with --updated, finishes the run.
    EXPECT_EQ(WaitForExit(old), 0) << Log();
    ASSERT_TRUE(WaitUntil([&] {
        auto state = State();
        return state["pid"] != std::to_string(old) && state["phase"] == "2";
    })) << Log();
    const pid_t next = std::stoi(State()["pid"]);
    launchers_.push_back(next);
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

}  // namespace
}  // namespace launcher
