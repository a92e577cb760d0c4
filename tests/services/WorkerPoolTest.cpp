/*
 * These tests hold RunPool to its contract: items run on pool threads, the calling thread waits
 * and ticks, and the first failure or a stop ends the run with an exception in the caller. The
 * counters are atomic because items and ticks touch them from different threads. The failure and
 * stop tests use a single thread, which makes the number of started items exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "services/Errors.h"
#include "services/WorkerPool.h"

namespace launcher {
namespace {

TEST(WorkerPoolTest, EveryItemRunsOnceOnThePoolsThreads) {
    const size_t count = 5000;
    // One counter per item, so an item that was skipped and one that ran twice both show up, which
    // a single total could hide.
    std::vector<std::atomic<int>> runs(count);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    RunPool(count, {.threads = 8}, [&](size_t i) {
        runs[i].fetch_add(1);
        if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
    });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(onCaller.load(), 0);
    RunPool(0, {.threads = 8}, [](size_t) { FAIL() << "no items, no calls"; });
}

TEST(WorkerPoolTest, TheFirstFailureEndsThePoolAndComesBackAsThrown) {
    std::atomic<size_t> highest{0};
    try {
        // With one thread the items run in order: 0 to 4 pass, 5 throws, and 6 must never start.
        RunPool(1000, {.threads = 1}, [&](size_t i) {
            highest = i;
            if (i >= 5) throw HttpError("first " + std::to_string(i), true, 0);
        });
        FAIL() << "the failure was swallowed";
    } catch (const HttpError& e) {
        EXPECT_STREQ(e.what(), "first 5");
        EXPECT_TRUE(e.unreachable) << "the exception keeps its type and fields";
    }
    EXPECT_EQ(highest.load(), 5u) << "no item starts after a failure";
}

TEST(WorkerPoolTest, AStopEndsThePoolAsCancelledWhateverElseFailed) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    EXPECT_THROW(RunPool(1000, {.threads = 1, .stop = &stop},
                         [&](size_t) {
                             // fetch_add returns the old value, so the eleventh item sees 10. It
                             // sets the stop and then throws, and Cancelled must still win over
                             // the runtime_error.
                             if (started.fetch_add(1) == 10) {
                                 stop = true;
                                 throw std::runtime_error("failed while stopping");
                             }
                         }),
                 Cancelled);
    EXPECT_EQ(started.load(), 11) << "no item starts after the stop";
}

TEST(WorkerPoolTest, TicksOnTheCallersThreadWhileTheItemsRun) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> ticks{0};
    std::atomic<bool> elsewhere{false};
    // The items wait for ticks, so a pool that ticked only after its items were done would never
    // return from this call.
    RunPool(2,
            {.threads = 2,
             .tick =
                 [&] {
                     if (std::this_thread::get_id() != caller) elsewhere = true;
                     ticks.fetch_add(1);
                 },
             .tickEvery = std::chrono::milliseconds(1)},
            [&](size_t) {
                // Each item lasts until the caller has ticked a few times.
                while (ticks.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
    EXPECT_GE(ticks.load(), 3);
    EXPECT_FALSE(elsewhere.load());
}

}  // namespace
}  // namespace launcher
