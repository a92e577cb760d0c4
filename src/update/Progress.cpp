/*
 * Holds the process-wide progress counters and stop flag, and turns them into the step, percentage
 * and speed that a reader shows. A phase opens with ProgressBegin, workers then add to the atomics
 * without a lock, and a reader takes a copy with ReadProgressCounters and passes it to StepOf and
 * StepPercent. Only the path of the file being assembled needs a mutex, as a string cannot be
 * atomic. The planned amounts and the installing flag outlive a phase and are cleared by
 * ProgressReset alone.
 */
#include "update/Progress.h"

#include <algorithm>
#include <mutex>

#include "platform/Files.h"

namespace launcher {

UpdateProgress Progress;
std::atomic<bool> StopRequested{false};

namespace {

std::mutex AssemblingLock;
std::string AssemblingPath;  // under AssemblingLock

void ResetStepCounters() {
    Progress.receivedBytes = Progress.keptBytes = 0;
    Progress.changeBytes = Progress.assemblingBytes = Progress.assembledBytes = 0;
}

}  // namespace

void ProgressBegin(ProgressPhase phase, int64_t bytes, int32_t count, bool fromPacks) {
    Progress.doneBytes = 0;
    Progress.totalBytes = bytes;
    Progress.doneCount = 0;
    Progress.totalCount = count;
    Progress.fromPacks = fromPacks;
    Progress.fetchedBytes = Progress.reusedBytes = 0;
    ResetStepCounters();
    Progress.startNs = MonotonicNanoseconds();
    // Pairs with ReadProgressCounters, which loads the phase first; both sides rely on the default
    // sequentially consistent order.
    Progress.phase = phase;
}

void ProgressReset() {
    // Goes first, the reverse of ProgressBegin, so that the old phase never stands over cleared
    // totals.
    Progress.phase = ProgressPhase::Idle;
    Progress.totalBytes = Progress.doneBytes = 0;
    Progress.totalCount = Progress.doneCount = 0;
    Progress.fromPacks = false;
    Progress.fetchedBytes = Progress.reusedBytes = 0;
    ResetStepCounters();
    Progress.startNs = 0;
    Progress.plannedBytes = -1;
    Progress.plannedCount = -1;
    Progress.installing = false;
}

void ProgressPlan(int64_t bytes, int32_t count) {
    // Stored before the bytes, which a reader loads first: one that sees the new bytes also sees
    // the new count.
    Progress.plannedCount = count;
    Progress.plannedBytes = bytes;
}

void ProgressPlanMore(int64_t bytes) {
    // Adds to what is there, so ProgressPlan must have replaced the -1 first: 100 bytes added to
    // -1 would read as 99.
    Progress.plannedCount.fetch_add(1, std::memory_order_relaxed);
    Progress.plannedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void ProgressPlanGrow(int64_t bytes) { Progress.plannedBytes.fetch_add(bytes, std::memory_order_relaxed); }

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
    p.receivedBytes = Progress.receivedBytes.load();
    p.keptBytes = Progress.keptBytes.load();
    p.installing = Progress.installing.load();
    p.changeBytes = Progress.changeBytes.load();
    p.assemblingBytes = Progress.assemblingBytes.load();
    p.assembledBytes = Progress.assembledBytes.load();
    return p;
}

ProgressStep StepOf(const ProgressCounters& progress) {
    if (progress.phase == ProgressPhase::Downloading && !progress.fromPacks) {
        if (progress.assemblingBytes > 0) {
            return {ProgressStep::Kind::Assembling, progress.assembledBytes, progress.assemblingBytes};
        }
        // With 500 bytes of changes and 200 fetched the step is 200 of 500; at 500 fetched it
        // falls through to the files.
        if (progress.changeBytes > progress.fetchedBytes) {
            return {ProgressStep::Kind::Changes, progress.fetchedBytes, progress.changeBytes};
        }
    }
    return {ProgressStep::Kind::Files, progress.doneBytes, progress.totalBytes};
}

int StepPercent(const ProgressStep& step) {
    if (step.total <= 0 || step.done <= 0) return 0;
    if (step.done >= step.total) return 100;
    // Here 0 < done < total, so rounding down gives at most 99: 999 of 1000 is 99, and 100 means
    // finished.
    return static_cast<int>(step.done * 100 / step.total);
}

// Several files may be assembled at once: their sizes add up, while the path is that of the latest
// to start.
AssemblyShown::AssemblyShown(std::string_view path, int64_t size) : size_(size) {
    {
        std::lock_guard guard(AssemblingLock);
        AssemblingPath = path;
    }
    Progress.assemblingBytes.fetch_add(size, std::memory_order_relaxed);
}

// Takes back just the size; the path stays until the next assembly replaces it.
AssemblyShown::~AssemblyShown() { Progress.assemblingBytes.fetch_sub(size_, std::memory_order_relaxed); }

std::string AssemblingFile() {
    std::lock_guard guard(AssemblingLock);
    return AssemblingPath;
}

double SpeedMeter::Read(int64_t startNs, int64_t nowNs, int64_t bytes) {
    // The start time identifies the phase, since byte counts of two phases cannot be compared.
    if (startNs != startNs_) {
        readings_.clear();
        startNs_ = startNs;
    }
    // Skipping a reading that is not later than the last keeps the times strictly rising.
    if (readings_.empty() || nowNs > readings_.back().ns) readings_.push_back({nowNs, bytes});
    // Keeps one reading at least WindowNs old, so that the span covers the whole window.
    while (readings_.size() > 2 && nowNs - readings_[1].ns >= WindowNs) readings_.pop_front();
    // With readings at 0, 2, 4, 6 and 7 s, the one at 0 is dropped at 7 s, as the one at 2 is
    // already 5 s old; the speed then spans 2 to 7 s.
    const Reading& oldest = readings_.front();
    if (nowNs - oldest.ns >= LeastSpanNs) {
        return static_cast<double>(std::max<int64_t>(bytes - oldest.bytes, 0)) * 1e9 /
               static_cast<double>(nowNs - oldest.ns);
    }
    // 1 MB after 0.1 s thus reads as 2 MB/s, not 10.
    const double elapsed = std::max(static_cast<double>(nowNs - startNs) / 1e9, 0.5);
    return static_cast<double>(std::max<int64_t>(bytes, 0)) / elapsed;
}

}  // namespace launcher
