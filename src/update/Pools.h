// The worker pools of an update: hashing the files whose state is unknown, and downloading
// the files that are missing or wrong, each fed through one shared atomic index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Utf.h"
#include "update/Attempts.h"
#include "update/Index.h"
#include "update/InstallRecord.h"

namespace launcher {

// Hashes every entry on up to 8 threads: a match is recorded, anything else loses its record
// and joins `downloadList`. Saves the record; throws Cancelled when stopped.
void VerifyAll(const std::vector<Entry>& entries, InstallRecord& record,
               std::vector<Entry>& downloadList);

// Fetches every entry on 24 threads, each with the update's retries over `sources`. Records what
// arrived and saves the record; throws Cancelled, the free-space error, or the first entry's
// HttpError that failed every attempt. A worker takes a run of FolderRuns at a time, so that it
// opens each folder once for several of its files.
void DownloadAll(const std::vector<Entry>& entries, InstallRecord& record, TransferSources& sources);

// Small files in a row of one folder, as an index lists a folder's files together, go to one
// worker together; a run stays small, so that the work still spreads over every worker.
inline constexpr size_t FolderRunFiles = 16;
inline constexpr int64_t FolderRunBytes = int64_t{1} << 20;

// Where each run of `entries` starts, in order, then entries.size(): entries in a row of one
// folder, at most FolderRunFiles of them and FolderRunBytes together, unless one entry alone is
// larger.
std::vector<size_t> FolderRuns(const std::vector<Entry>& entries);

// Runs `item` for every index below `count` on a pool of `threads` that the stop flag ends, then
// calls `keep`, also when the pool failed or was stopped: what finished is never lost. Throws
// Cancelled when stopped, else the first item's failure.
void RunUpdatePool(size_t count, unsigned threads, const std::function<void(size_t)>& item,
                   const std::function<void()>& keep);

// The entries' sizes added up with AddSize.
int64_t TotalSize(const std::vector<Entry>& entries);

// Adds a size (never negative) to a total, stopping at the largest value instead of wrapping: the
// sizes come from the server and may add up to more than any disk holds.
int64_t AddSize(int64_t total, int64_t size);

// Throws a ShownError when the game folder's disk lacks `needed` bytes plus 64 MiB kept free for
// the folder's small files; its text gives what is needed, those 64 MiB included, and what is free.
void EnsureFreeSpace(int64_t needed);
// The same test against a known free byte count; -1 (unknown) passes.
void CheckFreeSpace(int64_t available, int64_t needed);

// The hashing pool's size for a machine with this many processors: 1 to 8.
unsigned VerifyThreadCount(unsigned processors);

inline constexpr unsigned DownloadThreadCount = 24;

}  // namespace launcher
