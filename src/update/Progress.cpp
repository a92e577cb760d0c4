#include "update/Progress.h"

#include "platform/Files.h"

namespace launcher {

UpdateProgress Progress;
std::atomic<bool> StopRequested{false};

void ProgressBegin(ProgressPhase phase, int64_t bytes, int32_t count, bool fromPacks) {
    Progress.doneBytes = 0;
    Progress.totalBytes = bytes;
    Progress.doneCount = 0;
    Progress.totalCount = count;
    Progress.fromPacks = fromPacks;
    Progress.fetchedBytes = Progress.reusedBytes = 0;
    Progress.startNs = MonotonicNanoseconds();
    Progress.phase = phase;
}

void ProgressReset() {
    Progress.phase = ProgressPhase::Idle;
    Progress.totalBytes = Progress.doneBytes = 0;
    Progress.totalCount = Progress.doneCount = 0;
    Progress.fromPacks = false;
    Progress.fetchedBytes = Progress.reusedBytes = 0;
    Progress.startNs = 0;
    Progress.plannedBytes = -1;
    Progress.plannedCount = -1;
}

void ProgressPlan(int64_t bytes, int32_t count) {
    Progress.plannedCount = count;
    Progress.plannedBytes = bytes;
}

void ProgressPlanMore(int64_t bytes) {
    Progress.plannedCount.fetch_add(1, std::memory_order_relaxed);
    Progress.plannedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

ProgressCounters ReadProgressCounters() {
    ProgressCounters p;
    p.phase = Progress.phase.load();
    p.fromPacks = Progress.fromPacks.load();
    p.doneBytes = Progress.doneBytes.load();
    p.totalBytes = Progress.totalBytes.load();
    p.doneCount = Progress.doneCount.load();
    p.totalCount = Progress.totalCount.load();
    p.startNs = Progress.startNs.load();
    p.fetchedBytes = Progress.fetchedBytes.load();
    p.reusedBytes = Progress.reusedBytes.load();
    p.plannedBytes = Progress.plannedBytes.load();
    p.plannedCount = Progress.plannedCount.load();
    return p;
}

}  // namespace launcher
