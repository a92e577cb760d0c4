#include "platform/Instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

// Each test runs with a runtime folder of its own.
class InstanceTest : public testing::Test {
protected:
    test::TempFolder folder_;
    test::ScopedVariable runtime_{"XDG_RUNTIME_DIR", folder_.path().c_str()};
};

// A child process that tries the lock: its exit code is 1 when it was first, 2 when not.
int ClaimInChild(const std::string& name) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(ClaimInstance(name) ? 1 : 2);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceTest, SecondClaimIsRefusedAndRaisesTheFirst) {
    // A socket file left by a launcher that was killed must not stand in the way.
    const std::string name = "VoZodevozo-test-raise";
    const Path stale = folder_ / (name + ".sock");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(ClaimInstance(name));
    EXPECT_EQ(ClaimInChild(name), 2);

    std::mutex mutex;
    std::condition_variable changed;
    int raises = 0;
    ListenForRaiseRequests([&] {
        std::lock_guard lock(mutex);
        ++raises;
        changed.notify_all();
    });
    // Several later starts at once each get their request through.
    for (int i = 0; i < 3; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            AskRunningInstanceToRaise(name);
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
    // The child takes the lock and ends without letting go of it by hand.
    EXPECT_EQ(ClaimInChild(name), 1);
    EXPECT_EQ(ClaimInChild(name), 1);
    EXPECT_TRUE(PathExists(folder_ / (name + ".lock")));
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
