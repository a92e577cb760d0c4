// What the update's worker pools share: starting and joining a pool, the stop check, and which
// base each download attempt uses.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

#include "platform/Utf.h"
#include "update/Progress.h"

namespace launcher {

inline bool Stopping() { return StopRequested.load(std::memory_order_relaxed); }

// Runs up to `count` threads of `work` and joins them in starting order. The workers take their
// items from one shared index, so a pool that could start fewer threads still does all the work;
// only when no thread can be started at all is the system's error thrown.
template <typename Work>
void RunWorkers(unsigned count, Work work) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        if (threads.empty()) throw;
    }
    for (std::thread& thread : threads) thread.join();
}

// The base of download attempt 0, 1 or 2: the mirror for the first two when there is one, else
// the service base.
inline WideView AttemptBase(int attempt, WideView base, WideView mirror) {
    return !mirror.empty() && attempt < 2 ? mirror : base;
}

}  // namespace launcher
