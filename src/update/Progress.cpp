#include "update/Progress.h"

#include "platform/Files.h"

namespace launcher {

// Static for the life of the process: detached task threads may still write them at exit.
std::atomic<int32_t> ProgressPhase{0};
std::atomic<int64_t> ProgressTotalBytes{0};
std::atomic<int64_t> ProgressDoneBytes{0};
std::atomic<int32_t> ProgressTotalCount{0};
std::atomic<int32_t> ProgressDoneCount{0};
std::atomic<bool> ProgressFromPacks{false};
std::atomic<int64_t> ProgressStartNs{0};
std::atomic<bool> StopRequested{false};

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
