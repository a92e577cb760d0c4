// Starting a phase of the progress the window draws.
#pragma once

#include <cstdint>

namespace launcher {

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
