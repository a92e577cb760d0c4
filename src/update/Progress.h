// The update's progress counters, which the workers write and the window and ze-update read, and
// the stop flag that every worker polls.
#pragma once

#include <atomic>
#include <cstdint>

namespace launcher {

// 0 idle, 1 checking, 2 verifying files, 3 downloading.
extern std::atomic<int32_t> ProgressPhase;
extern std::atomic<int64_t> ProgressTotalBytes;
extern std::atomic<int64_t> ProgressDoneBytes;
extern std::atomic<int32_t> ProgressTotalCount;
extern std::atomic<int32_t> ProgressDoneCount;
extern std::atomic<bool> ProgressFromPacks;
extern std::atomic<int64_t> ProgressStartNs;  // monotonic clock, nanoseconds

// Raised by the stop link, by closing the window or by Ctrl-C; every worker and every file hash of
// an update polls it.
extern std::atomic<bool> StopRequested;

// One reading of the progress counters. The workers move them at any time, so a reader loads each
// once and works from these values.
struct ProgressCounters {
    int32_t phase = 0;
    bool fromPacks = false;
    int64_t doneBytes = 0;
    int64_t totalBytes = 0;
    int32_t doneCount = 0;
    int32_t totalCount = 0;
    int64_t startNs = 0;  // monotonic clock
};

ProgressCounters ReadProgressCounters();

// Resets the done counters, sets the totals and the start time, and sets the phase last, so a
// reader that sees the new phase also sees its totals.
void ProgressBegin(int32_t phase, int64_t bytes, int32_t count, bool fromPacks);

}  // namespace launcher
