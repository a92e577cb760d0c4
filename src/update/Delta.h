// Patching files by chunks: a file that must be fetched and whose old version is on the disk is
// built from the chunks the old version already holds and the chunks downloaded, instead of being
// downloaded whole.
//
// For each file: the old file is cut as the publisher cut (update/Chunker.h) and each of its
// chunks that the new file lists is found by its SHA-256; the other chunks are downloaded, many at
// once, each bounded by its stored size, decoded into exactly its listed size and checked against
// its digest, then kept in ".launcher/chunks/" so that a failed or stopped attempt never fetches it
// again; the new file is written to "<target>.delta.part" from old and new chunks, checked against
// the whole-file digest, and moved into place as a downloaded file is. A file the chunk index does
// not list as the content index does, an old file that is missing or empty, and a server without a
// chunk index leave the file to be downloaded whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <vector>

#include "platform/Utf.h"
#include "update/ChunkIndex.h"
#include "update/Index.h"
#include "update/Release.h"

namespace launcher {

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
    // Reads the chunk index from `base` when some file of `downloads` is on the disk, and the
    // server has an index (listed by `release` when the run is signed). A missing, unlisted,
    // unreadable or mismatched index only means whole files; throws nothing but Cancelled.
    ChunkPatching(WideView base, const Release* release, const std::vector<Entry>& downloads);
    // Stops offering the chunks.
    ~ChunkPatching();
    ChunkPatching(const ChunkPatching&) = delete;
    ChunkPatching& operator=(const ChunkPatching&) = delete;

    // Called once every file arrived: the kept chunks are no longer needed.
    void Finish();

    // File bytes patched by chunks less the bytes downloaded for them: what the patch saved.
    int64_t SavedBytes() const;

    // What Fetch asks: true when the entry was patched into place from `source`; false when it is
    // to be downloaded whole. Throws as Fetch does (the chunks it kept stay kept).
    bool TryPatch(const Entry& entry, WideView source);

private:
    // Downloads the file's chunks that neither the old file (`from`) nor an earlier attempt holds,
    // several at once, each checked and kept in ".launcher/chunks/".
    void DownloadMissing(const Entry& entry, const ChunkedFile& file, const std::vector<int64_t>& from,
                         WideView source);

    std::unique_ptr<ChunkIndex> index_;
    std::mutex lock_;
    std::map<std::string, int> failures_;  // failed chunked attempts by path
    std::set<std::string> kept_;           // digests of the chunks kept in ".launcher/chunks/"
    std::counting_semaphore<FilesPatchedAtOnce> slots_{FilesPatchedAtOnce};
    std::atomic<int64_t> patched_{0};
    std::atomic<int64_t> fetched_{0};
};

// Fetch's hook: true when the running update's chunks patched the entry into place.
bool PatchByChunks(const Entry& entry, WideView source);

// The chunk index as the server serves it, or nothing; see ChunkPatching.
std::unique_ptr<ChunkIndex> ReadChunkIndex(WideView base, const Release* release);

}  // namespace launcher
