#include "update/Progress.h"

#include "platform/Files.h"
#include "shell/AppState.h"

namespace launcher {

void ProgressBegin(int32_t phase, int64_t bytes, int32_t count, bool fromPacks) {
    ProgressDoneBytes = 0;
    ProgressTotalBytes = bytes;
    ProgressDoneCount = 0;
    ProgressTotalCount = count;
    ProgressFromPacks = fromPacks;
    ProgressStartNs = MonotonicNanoseconds();
    ProgressPhase = phase;
}

}  // namespace launcher
