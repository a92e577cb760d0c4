#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Process.h"
#include "platform/ShownWindows.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::TempFolder;

// Waits for a file a started program writes; empty if it never comes.
std::string AwaitFile(const Path& path) {
    for (int i = 0; i < 3000 && ReadFile(path).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(path);
}

// What a started game counts as its own: itself, its children, and what they left behind when
// they ended (Wine starts every Windows process so), but nothing outside its session.
TEST(ShownWindowsTest, AProcessStartedByTheGameKeepsBelongingToItAfterItsParentEnded) {
    TempFolder folder;
    int error = 0;
    // The child leaves a grandchild behind and ends: init adopts the grandchild.
    const long game = StartChild({.arguments = {"/bin/sh", "-c", "sleep 30 & echo $! > left; exit 0"},
                                  .environment = ProcessEnvironment(),
                                  .folder = folder.path()},
                                 error);
    ASSERT_GT(game, 0) << error;
    const long left = std::stol(AwaitFile(folder / "left"));
    int code = -1;
    ASSERT_TRUE(AwaitChild(game, -1, code));
    EXPECT_TRUE(ProcessStartedBy(left, game));
    EXPECT_FALSE(ProcessStartedBy(OwnProcessId(), game));
    EXPECT_FALSE(ProcessStartedBy(1, game));
    EXPECT_TRUE(ProcessStartedBy(game, game));
    ::kill(static_cast<pid_t>(left), SIGKILL);
    for (int i = 0; i < 300 && ProcessStartedBy(left, game); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(ProcessStartedBy(left, game)) << "a process that has gone belongs to nobody";
}

// A window is told by the process that made it, once it is mapped, and no more once it is gone;
// without a display nothing is ever shown.
TEST(ShownWindowsTest, AMappedWindowNamesItsProcess) {
    {
        const test::ScopedVariable noDisplay("DISPLAY", nullptr);
        ShownWindows none;
        EXPECT_FALSE(none.Connected());
        EXPECT_TRUE(none.OwnerProcesses().empty());
    }
    test::VirtualDisplay display = test::StartVirtualDisplay();
    if (display.name.empty()) GTEST_SKIP() << "needs Xvfb";
    const test::ScopedVariable variable("DISPLAY", display.name.c_str());
    ShownWindows windows;
    ASSERT_TRUE(windows.Connected());
    TempFolder folder;
    int error = 0;
    // xmessage sets no _NET_WM_PID: the X server's own record names the process.
    const long client = StartChild({.arguments = {"xmessage", "-timeout", "60", "shown"},
                                    .environment = ProcessEnvironment(),
                                    .folder = folder.path()},
                                   error);
    ASSERT_GT(client, 0) << error;
    const auto listed = [&] {
        const std::vector<long> owners = windows.OwnerProcesses();
        return std::find(owners.begin(), owners.end(), client) != owners.end();
    };
    bool shown = false;
    for (int i = 0; i < 3000 && !(shown = listed()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown);
    EndChildSession(client, 1000);
    bool gone = false;
    for (int i = 0; i < 3000 && !(gone = !listed()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    test::StopVirtualDisplay(display);
}

}  // namespace
}  // namespace launcher
