#include "platform/Instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/InstanceChildren.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::HeldClaim;
using test::StartInChild;

// The permission bits of `path` itself, links not followed.
mode_t ModeOf(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each test runs with a private runtime folder of its own and a game folder without a state
// folder yet.
class InstanceTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game_);
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    }

    test::TempFolder folder_;
    const Path runtime_ = folder_ / "run";
    const Path game_ = folder_ / "game";
    const Path state_ = game_ / ".launcher";
    test::ScopedVariable runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.c_str()};
};

TEST_F(InstanceTest, SecondClaimIsRefusedAndRaisesTheFirst) {
    // A socket file left by a launcher that was killed must not stand in the way.
    const std::string name = "VoZodevozo-test-raise";
    const Path stale = runtime_ / (name + ".sock");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const InstanceLock first(name, state_);
    ASSERT_EQ(first.Claim(), InstanceClaim::First);
    RaiseSocket socket(first);
    // The lock in the game folder, the socket in the private runtime folder.
    EXPECT_TRUE(PathExists(state_ / (name + ".lock")));
    EXPECT_FALSE(PathExists(runtime_ / (name + ".lock")));
    EXPECT_EQ(fs::symlink_status(runtime_ / (name + ".sock")).type(), fs::file_type::socket);
    {
        HeldClaim second(name, state_);
        EXPECT_EQ(second.claim(), InstanceClaim::Running);
    }

    std::mutex mutex;
    std::condition_variable changed;
    int raises = 0;
    socket.Serve([&] {
        std::lock_guard lock(mutex);
        ++raises;
        changed.notify_all();
        return true;
    });
    // Several later starts at once each get their request through.
    for (int i = 0; i < 3; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const InstanceLock later(name, state_);
            if (later.Claim() == InstanceClaim::Running) later.AskHolderToRaise();
            ::_exit(0);
        }
    }
    for (int i = 0; i < 3; ++i) ::wait(nullptr);
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return raises == 3; });
    EXPECT_EQ(raises, 3);
}

TEST_F(InstanceTest, LockOfAnEndedProcessIsFree) {
    const std::string name = "VoZodevozo-test-ended";
    // The first start takes the lock and ends without letting go of it by hand.
    { HeldClaim first(name, state_); }
    EXPECT_TRUE(PathExists(state_ / (name + ".lock")));
    HeldClaim again(name, state_);
    EXPECT_EQ(again.claim(), InstanceClaim::First);
}

// The lock goes with the object that holds it, not only with the process.
TEST_F(InstanceTest, ALockEndsWithItsObject) {
    const std::string name = "VoZodevozo-test-object";
    {
        const InstanceLock first(name, state_);
        ASSERT_EQ(first.Claim(), InstanceClaim::First);
        const InstanceLock second(name, state_);
        EXPECT_EQ(second.Claim(), InstanceClaim::Running);
    }
    const InstanceLock again(name, state_);
    EXPECT_EQ(again.Claim(), InstanceClaim::First);
}

// A runtime folder that others may use, or that is not a folder of this user's own, is not
// trusted with the socket: it goes beside the lock in the game folder's state folder, made
// private, and a later start still reaches it there.
TEST_F(InstanceTest, ARuntimeFolderThatIsNotPrivateGivesWayToTheStateFolder) {
    const std::string name = "VoZodevozo-test-runtime";
    const struct {
        const char* name;
        std::function<std::string()> runtime;  // the variable's value; "-" unsets it
    } cases[] = {
        {"unset", [] { return std::string("-"); }},
        {"relative", [] { return std::string("run"); }},
        {"open to the group", [&] { ::chmod(runtime_.c_str(), 0750); return runtime_.string(); }},
        {"open to others", [&] { ::chmod(runtime_.c_str(), 0701); return runtime_.string(); }},
        {"a link to a private folder", [&] {
             fs::create_directory_symlink(runtime_, folder_ / "link");
             return (folder_ / "link").string();
         }},
        {"a file", [&] {
             test::WriteFile(folder_ / "file", "");
             return (folder_ / "file").string();
         }},
        // The folder is fine, but a folder stands where the socket goes.
        {"a folder at the socket's place", [&] {
             fs::create_directories(runtime_ / (name + ".sock"));
             return runtime_.string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(state_);
        fs::remove_all(runtime_);
        fs::remove(folder_ / "link");
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        const std::string value = c.runtime();
        test::ScopedVariable variable("XDG_RUNTIME_DIR", value == "-" ? nullptr : value.c_str());

        HeldClaim first(name, state_);
        EXPECT_EQ(first.claim(), InstanceClaim::First);
        EXPECT_TRUE(PathExists(state_ / (name + ".lock")));
        EXPECT_EQ(ModeOf(state_), 0700u);
        EXPECT_EQ(fs::symlink_status(state_ / (name + ".sock")).type(), fs::file_type::socket);
        EXPECT_EQ(StartInChild(name, state_), InstanceClaim::Running);
        EXPECT_TRUE(first.AwaitRaise());
    }
}

// Without a private runtime folder, whatever stands where the state folder or its lock should be
// is never taken for a free lock: the start is refused as unlockable.
TEST_F(InstanceTest, WhatStandsInTheStateFoldersWayMakesTheFolderUnlockable) {
    const std::string name = "VoZodevozo-test-state";
    const Path elsewhere = folder_ / "elsewhere";
    test::ScopedVariable variable("XDG_RUNTIME_DIR", nullptr);
    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"a file", [&] { test::WriteFile(state_, ""); }},
        {"a link to a private folder", [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, state_);
         }},
        {"a link at the lock's place", [&] {
             fs::create_directories(state_);
             test::WriteFile(elsewhere / "target", "");
             fs::create_symlink(elsewhere / "target", state_ / (name + ".lock"));
         }},
        {"a folder at the lock's place", [&] { fs::create_directories(state_ / (name + ".lock")); }},
        {"no game folder", [&] { fs::remove_all(game_); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game_);
        fs::remove_all(elsewhere);
        fs::create_directories(game_);
        c.prepare();
        EXPECT_EQ(StartInChild(name, state_), InstanceClaim::Unlockable);
        EXPECT_FALSE(PathExists(elsewhere / (name + ".lock")));
    }
}

// Windows started with and without a runtime folder, and an updater without a window, all meet at
// the one lock in the game folder: none of them runs beside another. A start that finds an
// updater holding the folder learns that no window answers.
TEST_F(InstanceTest, EveryUpdaterOfAFolderTakesTheSameLock) {
    const std::string name = "VoZodevozo-test-one-lock";
    {
        HeldClaim window(name, state_);
        ASSERT_EQ(window.claim(), InstanceClaim::First);
        test::ScopedVariable without("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(HeldClaim(name, state_).claim(), InstanceClaim::Running);
        EXPECT_EQ(HeldClaim(name, state_, test::Holder::Updater).claim(), InstanceClaim::Running);
    }
    {
        test::ScopedVariable without("XDG_RUNTIME_DIR", nullptr);
        HeldClaim window(name, state_);
        ASSERT_EQ(window.claim(), InstanceClaim::First);
        test::ScopedVariable with("XDG_RUNTIME_DIR", runtime_.c_str());
        EXPECT_EQ(HeldClaim(name, state_).claim(), InstanceClaim::Running);
    }
    // The socket the last window left behind answers nobody.
    HeldClaim updater(name, state_, test::Holder::Updater);
    ASSERT_EQ(updater.claim(), InstanceClaim::First);
    EXPECT_EQ(HeldClaim(name, state_, test::Holder::Updater).claim(), InstanceClaim::Running);
    const InstanceLock later(name, state_);
    ASSERT_EQ(later.Claim(), InstanceClaim::Running);
    EXPECT_EQ(later.AskHolderToRaise(), RaiseAnswer::NoWindow);
}

TEST_F(InstanceTest, AStateFolderOthersMayWriteIntoIsMadePrivateFirst) {
    const std::string name = "VoZodevozo-test-open-state";
    test::ScopedVariable variable("XDG_RUNTIME_DIR", nullptr);
    fs::create_directories(state_);
    ASSERT_EQ(::chmod(state_.c_str(), 0777), 0);
    HeldClaim first(name, state_);
    EXPECT_EQ(first.claim(), InstanceClaim::First);
    EXPECT_EQ(ModeOf(state_), 0755u);
    EXPECT_EQ(StartInChild(name, state_), InstanceClaim::Running);
}

// A game folder deep enough that the socket's path is longer than a socket address holds.
// A launcher whose window was closed answers that it is closing; the later start then waits for
// it to end and takes the folder, instead of raising a window that is going away.
TEST_F(InstanceTest, ALaterStartWaitsForAClosingLauncherAndTakesItsPlace) {
    const std::string name = "VoZodevozo-test-closing";
    auto closing = std::make_unique<HeldClaim>(name, state_, test::Holder::ClosingWindow);
    ASSERT_EQ(closing->claim(), InstanceClaim::First);
    InstanceLock later(name, state_);
    ASSERT_EQ(later.Claim(), InstanceClaim::Running);
    EXPECT_EQ(later.AskHolderToRaise(), RaiseAnswer::Closing);
    EXPECT_TRUE(closing->AwaitRaise());
    std::thread ends([&closing] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closing.reset();
    });
    EXPECT_EQ(later.Await(60000), InstanceClaim::First);
    ends.join();
}

TEST_F(InstanceTest, ARaiseReachesALauncherWhoseSocketPathIsLong) {
    const std::string name = "VoZodevozo-test-long";
    test::ScopedVariable variable("XDG_RUNTIME_DIR", nullptr);
    const Path deep = game_ / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    ASSERT_GT((deep / ".launcher" / (name + ".sock")).native().size(), sizeof(sockaddr_un{}.sun_path));
    HeldClaim first(name, deep / ".launcher");
    ASSERT_EQ(first.claim(), InstanceClaim::First);
    EXPECT_EQ(StartInChild(name, deep / ".launcher"), InstanceClaim::Running);
    EXPECT_TRUE(first.AwaitRaise());
}

// Folders of another user, simulated by giving them to "nobody"; only root can.
TEST_F(InstanceTest, AnotherUsersFolderIsNeverTrustedWithTheLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    constexpr uid_t Nobody = 65534;
    const std::string name = "VoZodevozo-test-owner";

    // Another user's runtime folder, however private, gives way to the state folder.
    ASSERT_EQ(::chown(runtime_.c_str(), Nobody, Nobody), 0);
    {
        HeldClaim first(name, state_);
        EXPECT_EQ(first.claim(), InstanceClaim::First);
        EXPECT_TRUE(PathExists(state_ / (name + ".sock")));
        EXPECT_FALSE(PathExists(runtime_ / (name + ".sock")));
        EXPECT_EQ(StartInChild(name, state_), InstanceClaim::Running);
    }

    // Another user's state folder, or lock file in ours, leaves nowhere to lock.
    fs::remove_all(state_);
    ASSERT_EQ(::mkdir(state_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state_.c_str(), Nobody, Nobody), 0);
    EXPECT_EQ(StartInChild(name, state_), InstanceClaim::Unlockable);
    ASSERT_EQ(::chown(state_.c_str(), 0, 0), 0);
    test::WriteFile(state_ / (name + ".lock"), "");
    ASSERT_EQ(::chown((state_ / (name + ".lock")).c_str(), Nobody, Nobody), 0);
    EXPECT_EQ(StartInChild(name, state_), InstanceClaim::Unlockable);
}

TEST_F(InstanceTest, WaitEndsWhenTheProcessEnds) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        char byte;
        ::close(pipeFds[1]);
        (void)::read(pipeFds[0], &byte, 1);
        ::_exit(0);
    }
    ::close(pipeFds[0]);
    // A process that is not the waiter's child: the wait runs in a sibling.
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        ::close(pipeFds[1]);
        WaitForProcessExit(pid, 60000);
        // Ended means a zombie now: its parent, the test, has not reaped it yet.
        const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        ::_exit(close != std::string::npos && stat.compare(close, 3, ") Z") == 0 ? 0 : 7);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(waiter, &status, 0);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Ids that name no single process return at once.
    WaitForProcessExit(0, 60000);
    WaitForProcessExit(-1, 60000);
}

}  // namespace
}  // namespace launcher
