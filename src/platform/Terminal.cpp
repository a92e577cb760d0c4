#include "platform/Terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace launcher {

namespace {

std::atomic<bool>* InterruptFlag = nullptr;
std::atomic<int> Interrupts{0};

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

}  // namespace launcher
