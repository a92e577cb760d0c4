#include "update/Progress.h"

#include <chrono>

#include "shell/AppState.h"

namespace launcher {

void ProgressBegin(int32_t phase, int64_t bytes, int32_t count, bool fromPacks) {
    ProgressDoneBytes = 0;
    ProgressTotalBytes = bytes;
    ProgressDoneCount = 0;
    ProgressTotalCount = count;
    ProgressFromPacks = fromPacks;
    ProgressStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    ProgressPhase = phase;
}

}  // namespace launcher
