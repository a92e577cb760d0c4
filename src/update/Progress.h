// The update's progress counters, which the workers write and the window and ze-update read, and
// the stop flag that every worker polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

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
    // Bytes that came over the network in this phase: files, packs and chunks. Only the speed
    // reads them, so bytes kept from an earlier run never count as speed; never taken back, as a
    // download that failed still took its time.
    std::atomic<int64_t> receivedBytes{0};
    // Bytes in doneBytes that an earlier run left: the kept parts of resumed downloads.
    std::atomic<int64_t> keptBytes{0};
    // The run installs the game: the folder held no whole release when it began, so also when it
    // goes on with a first install that was stopped. Set for the whole run.
    std::atomic<bool> installing{false};
    // Patching by chunks: the stored bytes of the chunks the patched files lack (fetchedBytes
    // counts those that arrived), and the files being assembled, their bytes and those written.
    std::atomic<int64_t> changeBytes{0};
    std::atomic<int64_t> assemblingBytes{0};
    std::atomic<int64_t> assembledBytes{0};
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
    int64_t receivedBytes = 0;
    int64_t keptBytes = 0;
    bool installing = false;
    int64_t changeBytes = 0;
    int64_t assemblingBytes = 0;
    int64_t assembledBytes = 0;
};

ProgressCounters ReadProgressCounters();

// What a download phase shows as its step: the files (or packs), the changes a patch by chunks
// downloads, or a patched file being assembled from its chunks. The bar and the percentage run
// over `done` of `total` bytes of that step.
struct ProgressStep {
    enum class Kind { Files, Changes, Assembling };
    Kind kind = Kind::Files;
    int64_t done = 0;
    int64_t total = 0;
};

// The step of a reading: assembling while a file is, the changes while chunks are still to come,
// else the files.
ProgressStep StepOf(const ProgressCounters& progress);

// The share of the step done, 0 to 100; 0 while its size is not known.
int StepPercent(const ProgressStep& step);

// Shows a file patched by chunks as the step while it is assembled: its size joins
// assemblingBytes until the object goes. Whoever writes the file counts its bytes in
// assembledBytes and takes them back once the file is done.
class AssemblyShown {
public:
    AssemblyShown(std::string_view path, int64_t size);
    ~AssemblyShown();
    AssemblyShown(const AssemblyShown&) = delete;
    AssemblyShown& operator=(const AssemblyShown&) = delete;

private:
    int64_t size_;
};

// The index path of the file assembled last; empty when none is.
std::string AssemblingFile();

// The download speed over the last few seconds, from readings of receivedBytes. Each reader (the
// window, ze-update) keeps its own meter and takes a reading whenever it shows the speed.
class SpeedMeter {
public:
    // How far back the speed looks, and the least span it measures over: before a reading that
    // old exists, the speed is the average since the phase began, its first half second counted
    // as 0.5 s so that the first bytes give no absurd value.
    static constexpr int64_t WindowNs = 5'000'000'000;
    static constexpr int64_t LeastSpanNs = 1'000'000'000;

    // Bytes per second at `nowNs` for a phase that began at `startNs` and has received `bytes`.
    // A new phase (another start) forgets the readings of the last one.
    double Read(int64_t startNs, int64_t nowNs, int64_t bytes);

private:
    struct Reading {
        int64_t ns;
        int64_t bytes;
    };
    std::deque<Reading> readings_;
    int64_t startNs_ = 0;
};

// Resets the done counters, sets the totals and the start time, and sets the phase last, so a
// reader that sees the new phase also sees its totals.
void ProgressBegin(ProgressPhase phase, int64_t bytes, int32_t count, bool fromPacks);

// Back to idle with every counter at zero and nothing planned.
void ProgressReset();

// Sets what the run will download, then adds to it; the phase's counters stay as they are.
void ProgressPlan(int64_t bytes, int32_t count);
void ProgressPlanMore(int64_t bytes);
// Grows what the run will download by `bytes` of files it already counts: a file planned as a
// patch that is downloaded whole after all.
void ProgressPlanGrow(int64_t bytes);

}  // namespace launcher
