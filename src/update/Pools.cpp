/*
 * Hashes files against their index digests, downloads a list of entries, and brings the install
 * record in line with the outcome. Both jobs go through RunUpdatePool, whose closing callback
 * saves the record whether the pool finished, failed or was stopped. Workers share results under a
 * mutex local to each call and report through the global Progress counters. Before a download
 * phase begins, the summed sizes are tested against the free disk space.
 */
#include "update/Pools.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/Text.h"
#include "services/WorkerPool.h"
#include "update/Attempts.h"
#include "update/Fetch.h"
#include "update/Progress.h"

namespace launcher {

namespace {

constexpr int64_t FreeSpaceMargin = 67108864;

}  // namespace

int64_t TotalSize(const std::vector<Entry>& entries) {
    int64_t total = 0;
    for (const Entry& entry : entries) total = AddSize(total, entry.size);
    return total;
}

// The standard library reports 0 processors when it cannot tell, which becomes one thread here.
unsigned VerifyThreadCount(unsigned processors) {
    if (processors < 1) return 1;
    return processors > 8 ? 8 : processors;
}

void VerifyAll(const std::vector<Entry>& entries, InstallRecord& record,
               std::vector<Entry>& downloadList) {
    ProgressBegin(ProgressPhase::Verifying, TotalSize(entries), static_cast<int32_t>(entries.size()),
                  false);
    std::mutex lock;
    const auto verify = [&](size_t i) {
        const Entry& entry = entries[i];
        const std::string digest = HashFile(LocalPathOf(entry), KindOfDigest(entry.hash),
                                            {.stop = &StopRequested, .counter = &Progress.doneBytes});
        // Hashing runs in parallel before this point; the lock covers just the record and the
        // list. Files join the list as their hashes finish, so its order can differ from that of
        // `entries`.
        std::lock_guard guard(lock);
        if (digest == entry.hash) {
            record[entry.path] = digest;
        } else {
            record.erase(entry.path);
            downloadList.push_back(entry);
            ProgressPlanMore(entry.size);
        }
        Progress.doneCount.fetch_add(1, std::memory_order_relaxed);
    };
    RunUpdatePool(entries.size(), VerifyThreadCount(std::thread::hardware_concurrency()), verify,
                  [&] { SaveInstallRecord(record); });
}

std::vector<size_t> FolderRuns(const std::vector<Entry>& entries) {
    const auto folderOf = [](const Entry& entry) {
        const std::string_view path = entry.path;
        const size_t slash = path.find_last_of("/\\");
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    };
    std::vector<size_t> starts;
    int64_t bytes = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first entry always opens a run, which also keeps entries[i - 1] in range. Files of
        // 600, 400 and 100 KiB in one folder give the starts 0, 2, 3: the first two make 1000 KiB,
        // and the third would pass 1024.
        const bool joins = !starts.empty() && i - starts.back() < FolderRunFiles &&
                           bytes + entries[i].size <= FolderRunBytes &&
                           folderOf(entries[i]) == folderOf(entries[i - 1]);
        if (joins) {
            bytes += entries[i].size;
        } else {
            starts.push_back(i);
            bytes = entries[i].size;
        }
    }
    // Run r ends where runs[r + 1] begins, so the last run needs this bound; no entries give {0},
    // which is zero runs.
    starts.push_back(entries.size());
    return starts;
}

void DownloadAll(const std::vector<Entry>& entries, InstallRecord& record, TransferSources& sources) {
    const int64_t total = TotalSize(entries);
    EnsureFreeSpace(total);
    ProgressBegin(ProgressPhase::Downloading, total, static_cast<int32_t>(entries.size()), false);

    std::mutex doneLock;
    std::map<std::string, std::string> done;
    const std::vector<size_t> runs = FolderRuns(entries);
    const auto download = [&](size_t run) {
        for (size_t i = runs[run]; i < runs[run + 1]; ++i) {
            const Entry& entry = entries[i];
            WithRetries(sources, entry.size, [&entry](const TransferAttempt& attempt) { Fetch(entry, attempt); });
            {
                std::lock_guard guard(doneLock);
                // Noted per file, so the files a run finished before a later one failed still
                // reach the record.
                done[entry.path] = entry.hash;
            }
            Progress.doneCount.fetch_add(1, std::memory_order_relaxed);
        }
    };
    RunUpdatePool(runs.size() - 1, DownloadThreadCount, download, [&] {
        for (const auto& [path, digest] : done) record[path] = digest;
        SaveInstallRecord(record);
    });
}

void RunUpdatePool(size_t count, unsigned threads, const std::function<void(size_t)>& item,
                   const std::function<void()>& keep) {
    try {
        RunPool(count, {.threads = threads, .stop = &StopRequested}, item);
    } catch (...) {
        keep();
        throw;
    }
    // Outside the try, so that a failure in `keep` here does not call it a second time.
    keep();
}

int64_t AddSize(int64_t total, int64_t size) {
    // Compares before adding, as signed overflow is undefined: with 10 left below INT64_MAX, a
    // size of 20 gives INT64_MAX.
    return size > INT64_MAX - total ? INT64_MAX : total + size;
}

void EnsureFreeSpace(int64_t needed) { CheckFreeSpace(FreeDiskSpace(GameFolder), needed); }

void CheckFreeSpace(int64_t available, int64_t needed) {
    if (available < 0) return;
    // Compared on the side that cannot overflow: `available` is never negative here.
    if (available - FreeSpaceMargin < needed) {
        // The margin is part of what the work needs: freeing what the text says is enough.
        throw ShownError(NotEnoughSpaceText(AddSize(needed, FreeSpaceMargin), available));
    }
}

}  // namespace launcher
