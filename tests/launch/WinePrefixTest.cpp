#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "launch/GameLog.h"
#include "launch/WinePrefix.h"
#include "platform/Environment.h"
#include "services/GameFolder.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

// The prefix's preparation with stand-ins for wine and umu-run that note how they were called
// and then do what the file "mode" beside them says: succeed, fail with some output, or hang.
// Beside them a stand-in wineserver notes its calls and waits while the file "busy" is there, as
// ending the prefix's processes takes a moment.
class WinePrefixTest : public testing::Test {
protected:
    void SetUp() override {
        // The path is made canonical so that it compares equal, as text, with the prefix the
        // script notes down.
        GameFolder = fs::canonical(folder_.path()) / "game";
        fs::create_directories(GameFolder / ".launcher");
    }
    void TearDown() override { GameFolder = saved_; }

    Runner StandIn(const char* name, const char* mode) {
        const Path bin = folder_ / "bin";
        WriteFile(bin / "mode", mode);
        WriteFile(bin / name,
                  "#!/bin/sh\n"
                  "here=\"$(dirname \"$0\")\"\n"
                  "echo \"$$\" > \"$here/pid\"\n"
                  "echo \"$#:$1:$2 $WINEPREFIX $WINEDLLOVERRIDES\" >> \"$here/calls\"\n"
                  "case \"$(cat \"$here/mode\")\" in\n"
                  "  fail) printf 'one\\ntwo\\n\\nthree\\nwine: could not load kernel32.dll\\n'; exit 5 ;;\n"
                  "  hang) echo preparing; exec sleep 60 ;;\n"
                  "  *) echo prepared ;;\n"
                  "esac\n");
        fs::permissions(bin / name, fs::perms::owner_all);
        WriteFile(bin / "wineserver",
                  "#!/bin/sh\n"
                  "here=\"$(dirname \"$0\")\"\n"
                  "echo \"$1 $WINEPREFIX\" >> \"$here/server-calls\"\n"
                  "while [ -e \"$here/busy\" ]; do sleep 0.02; done\n"
                  "exit 0\n");
        fs::permissions(bin / "wineserver", fs::perms::owner_all);
        return Runner{std::string(name) == "umu-run" ? RunnerKind::Umu : RunnerKind::Wine, bin / name};
    }

    std::string Calls() { return ReadFile(folder_ / "bin" / "calls"); }
    std::string ServerCalls() { return ReadFile(folder_ / "bin" / "server-calls"); }

    // Waits until the stand-in wineserver was called `count` times.
    void AwaitServerCalls(size_t count) {
        for (int i = 0; i < 3000 && std::ranges::count(ServerCalls(), '\n') < static_cast<long>(count); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    TempFolder folder_;
    // Taken when the fixture is constructed, before SetUp changes GameFolder.
    Path saved_ = GameFolder;
    std::atomic<bool> stop_{false};
};

TEST_F(WinePrefixTest, PreparesOnceAndThenIsReady) {
    const std::string prefix = (GameFolder / ".launcher" / "wine").string();
    const Runner wine = StandIn("wine", "ok");
    EXPECT_FALSE(PrefixReady());
    PrefixOutcome outcome = AwaitPrefix(wine, {}, stop_);
    EXPECT_TRUE(outcome.ready);
    EXPECT_TRUE(PrefixReady());
    EXPECT_EQ(ReadFile(PrefixLogPath()), "prepared\n");
    // Ready now: neither a wait nor an early start runs it again.
    outcome = AwaitPrefix(wine, {}, stop_);
    EXPECT_TRUE(outcome.ready);
    StartPrefixPreparation(wine, {});
    EXPECT_FALSE(PrefixPreparing());
    // A single line: of two waits and one early start, only the first wait ran the program.
    EXPECT_EQ(Calls(), "2:wineboot:--init " + prefix + " mscoree,mshtml=;winemenubuilder.exe=d\n");

    // umu makes its prefix with an empty program name.
    fs::remove(GameFolder / ".launcher" / "wine.ready");
    fs::remove(folder_ / "bin" / "calls");
    EXPECT_TRUE(AwaitPrefix(StandIn("umu-run", "ok"), {}, stop_).ready);
    // The leading 1 tells one empty argument from none at all, which would read 0.
    EXPECT_EQ(Calls(), "1:: " + prefix + " mscoree,mshtml=;winemenubuilder.exe=d\n");
}

// wineboot leaves the prefix's wineserver and services running, without a display: a game
// started among them shows no window. The prefix is ready only once they have been ended; a
// Stop meanwhile starts nothing but leaves the prefix ready for the next PLAY.
TEST_F(WinePrefixTest, ThePrefixIsReadyOnceItsProcessesHaveEnded) {
    const std::string prefix = (GameFolder / ".launcher" / "wine").string();
    const Runner wine = StandIn("wine", "ok");
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        fs::remove(GameFolder / ".launcher" / "wine.ready");
        fs::remove(folder_ / "bin" / "server-calls");
        WriteFile(folder_ / "bin" / "busy", "");
        StartPrefixPreparation(wine, {});
        AwaitServerCalls(1);
        EXPECT_EQ(ServerCalls(), "-k " + prefix + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(PrefixPreparing());
        EXPECT_FALSE(PrefixReady());
        stop_ = stop;
        std::thread ender([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            fs::remove(folder_ / "bin" / "busy");
        });
        const PrefixOutcome outcome = AwaitPrefix(wine, {}, stop_);
        ender.join();
        EXPECT_EQ(outcome.ready, !stop);
        EXPECT_EQ(outcome.stopped, stop);
        EXPECT_TRUE(PrefixReady());
        EXPECT_EQ(ServerCalls(), "-k " + prefix + "\n");
    }
}

// The text ends with the reason (the window offers the log beside it): the runner's last lines,
// or, when the disk is short of what the prefix needs, both figures.
TEST_F(WinePrefixTest, AFailureShowsTheLastLinesOrTheSpaceItLacked) {
    const Runner wine = StandIn("wine", "fail");
    PrefixOutcome outcome = AwaitPrefix(wine, {}, stop_);
    EXPECT_FALSE(outcome.ready);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.failure.en,
              u"Wine could not prepare the game's prefix: code 5, two three wine: could not load kernel32.dll.");
    EXPECT_EQ(outcome.failure.vi, u"Wine không chuẩn bị được môi trường cho game: code 5, two three wine: "
                                  u"could not load kernel32.dll.");
    EXPECT_FALSE(PrefixReady());

    // This runner's prefixes were measured larger than any disk.
    constexpr int64_t Huge = 9000000000000000000;
    WriteFile(UserCacheFolder() / "ze-velor" / "wine-prefix-size", wine.program.string() + "\t" +
                                                                     std::to_string(Huge) + "\n");
    outcome = AwaitPrefix(wine, {}, stop_);
    // What is free changes as other programs write; the figure itself is FreeDiskSpace's.
    EXPECT_TRUE(outcome.failure.en.ends_with(u" free.")) << ToUtf8(outcome.failure.en);
    EXPECT_TRUE(outcome.failure.en.starts_with(u"no room for Wine's prefix: needs " + FormatSize(Huge) + u", "))
        << ToUtf8(outcome.failure.en);
    EXPECT_TRUE(outcome.failure.vi.starts_with(u"thiếu dung lượng cho Wine: cần " + FormatSize(Huge) + u", còn trống "));
    fs::remove_all(UserCacheFolder() / "ze-velor");
}

// Stop ends the preparation at once with what it started, and the next one begins anew.
TEST_F(WinePrefixTest, StopEndsThePreparation) {
    const Runner wine = StandIn("wine", "hang");
    StartPrefixPreparation(wine, {});
    EXPECT_TRUE(PrefixPreparing());
    // Waits up to 30 s, 3000 times 10 ms, for the script to note its process id.
    for (int i = 0; i < 3000 && !fs::exists(folder_ / "bin" / "pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The script runs sleep through exec, so this id belongs to the sleeping process itself and
    // not to a shell above it.
    const pid_t pid = std::stoi(ReadFile(folder_ / "bin" / "pid"));
    // AwaitPrefix blocks this thread, so another one raises the flag about 200 ms later.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop_ = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const PrefixOutcome outcome = AwaitPrefix(wine, {}, stop_);
    stopper.join();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.ready);
    // The bound is well under the script's 60 s sleep, so passing means the wait did not simply
    // outlast it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(PrefixPreparing());
    // Signal 0 sends nothing and just asks whether the process exists. It succeeds for an ended
    // child nobody has waited for, so the runner must have been reaped too.
    EXPECT_NE(::kill(pid, 0), 0) << "the runner was ended";
    EXPECT_FALSE(PrefixReady());

    stop_ = false;
    WriteFile(folder_ / "bin" / "mode", "ok");
    EXPECT_TRUE(AwaitPrefix(wine, {}, stop_).ready);
}

}  // namespace
}  // namespace launcher
