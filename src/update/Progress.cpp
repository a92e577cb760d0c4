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

ProgressCounters ReadProgressCounters() {
    ProgressCounters p;
    p.phase = ProgressPhase.load();
    p.fromPacks = ProgressFromPacks.load();
    p.doneBytes = ProgressDoneBytes.load();
    p.totalBytes = ProgressTotalBytes.load();
    p.doneCount = ProgressDoneCount.load();
    p.totalCount = ProgressTotalCount.load();
    p.startNs = ProgressStartNs.load();
    return p;
}

}  // namespace launcher
