// The dev server's stop as its waits see it, so that a stalled or paced answer ends at once when
// the server stops or its client hangs up.
#pragma once

#include <cstdint>

namespace launcher::dev {

class StopSignal {
public:
    // Throws std::runtime_error when the system gives no descriptor for it.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // From now on every pause ends at once.
    void Raise();

    // Waits `ms` milliseconds, or without end when `ms` is 0. True when the time passed; false
    // when the signal is raised or the client on `socket` (-1: none) hangs up first.
    bool Pause(int socket, int64_t ms) const;

private:
    int fd_ = -1;  // an eventfd, readable once raised; never drained, so every pause sees it
};

}  // namespace launcher::dev
