// The update's progress counters, which the workers write and the window and ze-update read, and
// the stop flag that every worker polls.
#pragma once

#include <atomic>
#include <cstdint>

namespace launcher {

// What the update is doing; the status line names it.
enum class ProgressPhase : int32_t { Idle = 0, Checking = 1, Verifying = 2, Downloading = 3 };

// The counters of the running phase. Static for the life of the process: detached task threads
// may still write them at exit.
struct UpdateProgress {
    std::atomic<ProgressPhase> phase{ProgressPhase::Idle};
    std::atomic<int64_t> totalBytes{0};
    std::atomic<int64_t> doneBytes{0};
    std::atomic<int32_t> totalCount{0};
    std::atomic<int32_t> doneCount{0};
    std::atomic<bool> fromPacks{false};
    std::atomic<int64_t> startNs{0};  // monotonic clock, nanoseconds
    // Files patched by chunks: the bytes downloaded for them as stored on the server, and the
    // bytes taken from files already on the disk. Both are also in doneBytes as file bytes.
    std::atomic<int64_t> fetchedBytes{0};
    std::atomic<int64_t> reusedBytes{0};
    // What the run will download, bytes and files, as far as it knows: set once the indexes are
    // read, grown while the doubtful files are hashed. -1 before it is known.
    std::atomic<int64_t> plannedBytes{-1};
    std::atomic<int32_t> plannedCount{-1};
};

extern UpdateProgress Progress;

// Raised by the stop link, by closing the window or by Ctrl-C; every worker and every file hash of
// an update polls it.
extern std::atomic<bool> StopRequested;

// One reading of the progress counters. The workers move them at any time, so a reader loads each
// once and works from these values.
struct ProgressCounters {
    ProgressPhase phase = ProgressPhase::Idle;
    bool fromPacks = false;
    int64_t doneBytes = 0;
    int64_t totalBytes = 0;
    int32_t doneCount = 0;
    int32_t totalCount = 0;
    int64_t startNs = 0;  // monotonic clock
    int64_t fetchedBytes = 0;
    int64_t reusedBytes = 0;
    int64_t plannedBytes = -1;
    int32_t plannedCount = -1;
};

ProgressCounters ReadProgressCounters();

// Resets the done counters, sets the totals and the start time, and sets the phase last, so a
// reader that sees the new phase also sees its totals.
void ProgressBegin(ProgressPhase phase, int64_t bytes, int32_t count, bool fromPacks);

// Back to idle with every counter at zero and nothing planned.
void ProgressReset();

// Sets what the run will download, then adds to it; the phase's counters stay as they are.
void ProgressPlan(int64_t bytes, int32_t count);
void ProgressPlanMore(int64_t bytes);

}  // namespace launcher
