/*
 * Runs a counted list of items on several threads and returns once all of them have joined.
 * Workers take indexes from one shared counter, so a slow item holds up only its own thread, and a
 * stop request or a first failure ends their loops before the next take. The caller's thread
 * starts the workers, ticks while it waits, joins them and then throws what ended the pool.
 */
#include "services/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "services/Errors.h"

namespace launcher {

namespace {

// What the threads of one pool share.
struct PoolState {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;  // guards everything below
    std::condition_variable finished;
    std::exception_ptr failure;
    size_t running = 0;
};

bool Stopped(const PoolOptions& options) {
    return options.stop && options.stop->load(std::memory_order_relaxed);
}

}  // namespace

void RunPool(size_t count, const PoolOptions& options, const std::function<void(size_t)>& item) {
    if (count == 0) return;
    PoolState state;
    const auto work = [&] {
        try {
            while (!state.failed.load(std::memory_order_relaxed) && !Stopped(options)) {
                const size_t i = state.next.fetch_add(1);
                if (i >= count) break;
                item(i);
            }
        } catch (...) {
            std::lock_guard guard(state.lock);
            if (!state.failure) state.failure = std::current_exception();
            state.failed = true;
        }
        std::lock_guard guard(state.lock);
        --state.running;
        state.finished.notify_all();
    };

    const size_t wanted = std::min<size_t>(std::max(1u, options.threads), count);
    std::vector<std::thread> threads;
    threads.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        {
            std::lock_guard guard(state.lock);
            // Counted before the thread exists: a quick worker could otherwise count itself out
            // first and wrap the unsigned number.
            ++state.running;
        }
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            std::lock_guard guard(state.lock);
            --state.running;
            // Threads already started can still take every index between them; with none, nobody
            // would.
            if (threads.empty()) throw;
            break;
        }
    }
    if (options.tick) {
        std::unique_lock guard(state.lock);
        while (!state.finished.wait_for(guard, options.tickEvery, [&] { return state.running == 0; })) {
            // Unlocked for the tick, since workers need the lock to count themselves out.
            guard.unlock();
            options.tick();
            guard.lock();
        }
    }
    for (std::thread& thread : threads) thread.join();
    if (Stopped(options)) throw Cancelled();
    if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace launcher
