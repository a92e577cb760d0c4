// Patching files by chunks: a file that must be fetched and whose old version is on the disk is
// built from the chunks the old version already holds and the chunks downloaded, instead of being
// downloaded whole.
//
// For each file: the old file's chunks are looked up in the chunk list a finished run kept for its
// recorded digest, or else the old file is cut as the publisher cut (update/Chunker.h) and each of
// its chunks that the new file lists is found by its SHA-256; the other chunks are downloaded, many at
// once, each bounded by its stored size, decoded into exactly its listed size and checked against
// its digest, then kept in ".launcher/chunks/" so that a failed or stopped attempt never fetches it
// again; the new file is written to "<target>.delta.part" from old and new chunks (runs of old ones
// copied in the kernel), checked against the whole-file digest as it is written, and moved into place as a downloaded file is. A file the chunk index does
// not list as the content index does, an old file that is missing or empty, and a server without a
// chunk index leave the file to be downloaded whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Utf.h"
#include "update/Attempts.h"
#include "update/ChunkIndex.h"
#include "update/Index.h"
#include "update/InstallRecord.h"
#include "update/Release.h"

namespace launcher {

// Where a finished run keeps the chunk index it installed by, beneath the game folder.
inline constexpr char KnownChunksPath[] = ".launcher/chunks.txt";

// Failed chunked attempts of one file after which it is downloaded whole, so that a server whose
// chunk is damaged for good still serves the file.
inline constexpr int ChunkedAttemptsPerFile = 2;

// How many chunks of one file download at once; each is its own request, so a distant server's
// round trips overlap.
inline constexpr unsigned ChunkDownloadThreads = 8;

// How many files are patched at once. Finding the chunks already uses every core, and each file
// holds up to ChunkDownloadThreads + 3 chunks in memory, so this bounds the memory at about
// 4 × 11 × 2 × 4 MiB even for an index of the largest chunks.
inline constexpr ptrdiff_t FilesPatchedAtOnce = 4;

// The chunks a run may patch with, offered to Fetch while the run's download pool works. One at a
// time per process, as one update runs at a time.
class ChunkPatching {
public:
    // Reads the chunk index from `base` when the server has one (listed by `release` when the run
    // is signed). A missing, unlisted, unreadable or mismatched index only means whole files;
    // throws nothing but Cancelled. With a record that `vouched` for the old files of `downloads`
    // (not in a repair), the chunk lists kept for their recorded digests say where their chunks
    // are, and they need not be cut.
    ChunkPatching(WideView base, const Release* release, const std::vector<Entry>& downloads,
                  const InstallRecord* vouched);
    // Stops offering the chunks.
    ~ChunkPatching();
    ChunkPatching(const ChunkPatching&) = delete;
    ChunkPatching& operator=(const ChunkPatching&) = delete;

    // Called once every file arrived: the kept chunks are no longer needed, and the index read is
    // kept as KnownChunksPath for the next run.
    void Finish();

    // What fetching `downloads` will cost: the chunks a file lacks where its old file's chunk list
    // was kept, else its whole size (cutting the old file would tell, but only once it is cut).
    int64_t BytesToFetch(const std::vector<Entry>& downloads) const;

    // File bytes patched by chunks less the bytes downloaded for them: what the patch saved.
    int64_t SavedBytes() const;

    // What Fetch asks: true when the entry was patched into place from the attempt's source (each
    // chunk given up once it stands still as long as the attempt allows); false when it is
    // to be downloaded whole. Throws as Fetch does (the chunks it kept stay kept).
    bool TryPatch(const Entry& entry, const TransferAttempt& attempt);

private:
    // Downloads the file's chunks that neither the old file (`from`) nor an earlier attempt holds,
    // several at once, each checked and kept in ".launcher/chunks/".
    void DownloadMissing(const Entry& entry, const ChunkedFile& file, const std::vector<int64_t>& from,
                         const TransferAttempt& attempt);

    void LoadKnownLists(const std::vector<Entry>& downloads, const InstallRecord& record);
    // The kept chunk list of the old file at the entry's path, when the record names its digest and
    // the file still has that list's size; else nothing.
    const ChunkedFile* KnownOldList(const Entry& entry, int64_t oldSize) const;

    std::unique_ptr<ChunkIndex> index_;
    std::string document_;                                  // the index as the server sent it
    std::unique_ptr<ChunkIndex> known_;                     // the one a finished run kept
    std::map<std::string, std::string> oldDigests_;        // recorded digests of the old files
    std::unordered_map<std::string_view, const ChunkedFile*> knownByDigest_;
    std::mutex lock_;
    std::map<std::string, int> failures_;  // failed chunked attempts by path
    std::counting_semaphore<FilesPatchedAtOnce> slots_{FilesPatchedAtOnce};
    std::atomic<int64_t> patched_{0};
    std::atomic<int64_t> fetched_{0};
};

// Fetch's hook: true when the running update's chunks patched the entry into place.
bool PatchByChunks(const Entry& entry, const TransferAttempt& attempt);

// The chunk index as the server serves it, or nothing; see ChunkPatching. With `document`, the
// bytes read are appended there (and nothing is left when the index is refused).
std::unique_ptr<ChunkIndex> ReadChunkIndex(WideView base, const Release* release,
                                           std::string* document = nullptr);

}  // namespace launcher
