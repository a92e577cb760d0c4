#include "platform/Terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace launcher {

namespace {

// Process-wide: a signal handler reaches nothing but these.
std::atomic<bool>* InterruptFlag = nullptr;
std::atomic<int> Interrupts{0};
// Taken by whichever ends the program: the program itself or the stop deadline.
std::atomic<bool> EndClaimed{false};
// How often the deadline's thread looks at the stop flag: small beside any grace.
constexpr auto FlagPoll = std::chrono::milliseconds(10);

void OnSignal(int) {
    if (Interrupts.fetch_add(1) > 0) ::_exit(130);
    if (InterruptFlag) InterruptFlag->store(true);
}

}  // namespace

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void RaiseOnInterrupt(std::atomic<bool>* flag) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    InterruptFlag = flag;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void WatchStopDeadline(StopDeadline deadline) {
    std::thread([deadline = std::move(deadline)] {
        while (!deadline.flag->load()) std::this_thread::sleep_for(FlagPoll);
        if (deadline.stopping) deadline.stopping();
        std::this_thread::sleep_for(std::chrono::milliseconds(deadline.graceMs));
        if (EndClaimed.exchange(true)) return;
        const std::string line = deadline.lastLine ? deadline.lastLine() : std::string();
        // A progress line drawn on a terminal is cleared first, as the program's own end does.
        std::printf("%s%s\n", StdoutIsTerminal() ? "\r\033[K" : "", line.c_str());
        std::fflush(stdout);
        ::_exit(deadline.status);
    }).detach();
}

void ClaimOwnEnd() {
    if (!EndClaimed.exchange(true)) return;
    for (;;) ::pause();
}

}  // namespace launcher
