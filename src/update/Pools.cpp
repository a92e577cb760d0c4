#include "update/Pools.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/Text.h"
#include "update/Fetch.h"
#include "update/Progress.h"
#include "update/Workers.h"

namespace launcher {

namespace {

constexpr int64_t FreeSpaceMargin = 67108864;

int64_t TotalSize(const std::vector<Entry>& entries) {
    int64_t total = 0;
    for (const Entry& entry : entries) total = AddSize(total, entry.size);
    return total;
}

}  // namespace

unsigned VerifyThreadCount(unsigned processors) {
    if (processors < 1) return 1;
    return processors > 8 ? 8 : processors;
}

void VerifyAll(const std::vector<Entry>& entries, InstallRecord& record,
               std::vector<Entry>& downloadList) {
    ProgressBegin(ProgressPhase::Verifying, TotalSize(entries), static_cast<int32_t>(entries.size()), false);
    std::atomic<size_t> next{0};
    std::mutex lock;
    // A failure other than a stop (no hash available) ends the run with its message.
    std::exception_ptr failure;
    std::atomic<bool> failed{false};

    RunWorkers(VerifyThreadCount(std::thread::hardware_concurrency()), [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const size_t i = next.fetch_add(1);
            if (i >= entries.size()) return;
            const Entry& entry = entries[i];
            std::string digest;
            try {
                digest = HashFile(LocalPathOf(entry), KindOfDigest(entry.hash),
                                  {.stop = &StopRequested, .counter = &Progress.doneBytes});
            } catch (const Cancelled&) {
                return;
            } catch (...) {
                std::lock_guard guard(lock);
                if (!failure) failure = std::current_exception();
                failed = true;
                return;
            }
            std::lock_guard guard(lock);
            if (digest == entry.hash) {
                record[entry.path] = digest;
            } else {
                record.erase(entry.path);
                downloadList.push_back(entry);
            }
            Progress.doneCount.fetch_add(1, std::memory_order_relaxed);
        }
    });

    SaveInstallRecord(record);
    if (Stopping()) throw Cancelled();
    if (failure) std::rethrow_exception(failure);
}

void DownloadAll(const std::vector<Entry>& entries, InstallRecord& record, WideView base,
                 WideView mirror) {
    const int64_t total = TotalSize(entries);
    EnsureFreeSpace(total);
    ProgressBegin(ProgressPhase::Downloading, total, static_cast<int32_t>(entries.size()), false);

    std::atomic<size_t> next{0};
    std::mutex errorLock;
    bool anyFailed = false;  // kept apart from the message, which may be empty
    std::string firstError;
    bool firstErrorUnreachable = false;
    std::mutex doneLock;
    std::map<std::string, std::string> done;

    RunWorkers(DownloadThreadCount, [&] {
        for (;;) {
            {
                std::lock_guard guard(errorLock);
                if (anyFailed || Stopping()) return;
            }
            const size_t i = next.fetch_add(1);
            if (i >= entries.size()) return;
            const Entry& entry = entries[i];
            std::string error;
            bool unreachable = false;
            bool fetched = false;
            for (int attempt = 0; attempt < 3 && !fetched && !Stopping(); ++attempt) {
                try {
                    Fetch(entry, AttemptBase(attempt, base, mirror));
                    fetched = true;
                } catch (const Cancelled&) {
                    return;
                } catch (const HttpError& e) {
                    error = e.what();
                    unreachable = e.unreachable;
                } catch (const std::exception& e) {
                    error = e.what();
                    unreachable = false;
                }
            }
            if (fetched) {
                {
                    std::lock_guard guard(doneLock);
                    done[entry.path] = entry.hash;
                }
                Progress.doneCount.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            if (Stopping()) return;
            std::lock_guard guard(errorLock);
            if (!anyFailed) {
                anyFailed = true;
                firstError = error;
                firstErrorUnreachable = unreachable;
            }
            return;
        }
    });

    for (const auto& [path, digest] : done) record[path] = digest;
    SaveInstallRecord(record);
    if (Stopping()) throw Cancelled();
    if (anyFailed) throw HttpError(firstError, firstErrorUnreachable, 0);
}

int64_t AddSize(int64_t total, int64_t size) {
    return size > INT64_MAX - total ? INT64_MAX : total + size;
}

void EnsureFreeSpace(int64_t needed) { CheckFreeSpace(FreeDiskSpace(GameFolder), needed); }

void CheckFreeSpace(int64_t available, int64_t needed) {
    if (available < 0) return;
    // Compared on the side that cannot overflow: `available` is never negative here.
    if (available - FreeSpaceMargin < needed) {
        throw std::runtime_error(
            ToUtf8(Tr(u"not enough free space: ", u"không đủ dung lượng trống: cần ") +
                   FormatSize(needed)));
    }
}

}  // namespace launcher
