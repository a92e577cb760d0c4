/*
 * Lets one descriptor end many waits: Raise makes the eventfd readable, and Pause polls it beside
 * the client's socket without reading either, so the signal stays up for later pauses.
 */
#include "ze-devserver/StopSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>

namespace launcher::dev {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error("cannot make the server's stop signal");
}

StopSignal::~StopSignal() { ::close(fd_); }

void StopSignal::Raise() {
    const uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) < 0) {
        // An eventfd only refuses a write at its highest count, which is readable already.
    }
}

bool StopSignal::Pause(int socket, int64_t ms) const {
    using Milliseconds = std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + Milliseconds(ms);
    for (;;) {
        int timeout = -1;
        if (ms > 0) {
            const auto left =
                std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return true;
            // `left` is rounded down, so one more millisecond makes poll wake past the deadline:
            // 2.7 ms left gives 2, then a timeout of 3. Waits beyond INT_MAX take several rounds.
            timeout = static_cast<int>(std::min<int64_t>(left + 1, INT_MAX));
        }
        // A negative socket is left out by poll.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {socket, POLLRDHUP, 0}};
        const int ready = ::poll(fds, 2, timeout);
        // A timeout or EINTR goes round again against the same fixed deadline.
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) return false;
    }
}

}  // namespace launcher::dev
