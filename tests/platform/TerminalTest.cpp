#include "platform/Terminal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace launcher {
namespace {

struct Ending {
    int status = -1;   // the exit status, or -1 when the child did not exit by itself
    std::string output;
};

// Runs a child that raises its stop flag and then waits without end, as a system call that waits
// would, unless it claimed its end first; gives how it ended and what it printed.
Ending RunStoppedChild(bool claimsItsEnd) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        // A child the deadline does not end is ended by the alarm, which the test sees.
        ::alarm(60);
        static std::atomic<bool> stop{false};
        WatchStopDeadline({.flag = &stop,
                           .graceMs = 50,
                           .stopping = {},
                           .lastLine = [] { return std::string("stopped."); },
                           .status = 130});
        if (claimsItsEnd) ClaimOwnEnd();
        stop = true;
        if (claimsItsEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fflush(stdout);
            ::_exit(0);
        }
        for (;;) ::pause();
    }
    ::close(out[1]);
    Ending ending;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        ending.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ending;
}

TEST(TerminalTest, AStopDeadlineEndsAProgramThatWaitsUnlessItClaimedItsEnd) {
    const Ending waiting = RunStoppedChild(false);
    EXPECT_EQ(waiting.status, 130);
    EXPECT_EQ(waiting.output, "stopped.\n");
    const Ending claimed = RunStoppedChild(true);
    EXPECT_EQ(claimed.status, 0);
    EXPECT_EQ(claimed.output, "");
}

}  // namespace
}  // namespace launcher
