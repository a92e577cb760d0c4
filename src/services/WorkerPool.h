// A pool of threads that share a list of items through one atomic index: the update's hashing,
// download and pack pools and the publisher's use it, so each keeps only its own item's work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace launcher {

struct PoolOptions {
    unsigned threads = 1;  // at most this many, and never more than there are items
    // Raised from outside to end the pool early: no further item starts, and the pool ends with
    // Cancelled whatever else went wrong.
    const std::atomic<bool>* stop = nullptr;
    // Called on the caller's thread every `tickEvery` while the workers run, for progress.
    std::function<void()> tick = {};
    std::chrono::milliseconds tickEvery{200};
};

// Calls `item(i)` once for every i below `count`, each on one of the pool's threads. The first
// exception an item throws ends the pool: items already running finish, no further one starts,
// and that exception is rethrown here once every thread has joined. A pool that could start fewer
// threads than asked still does all the work; only when no thread starts at all is the system's
// error thrown.
void RunPool(size_t count, const PoolOptions& options, const std::function<void(size_t)>& item);

}  // namespace launcher
