// Patching files by chunks: a file that must be fetched is built from the chunks its old version
// and the other files of the folder already hold and the chunks downloaded, instead of being
// downloaded whole.
//
// For each file: the old file's chunks are looked up in the chunk list a finished run kept for its
// recorded digest, or else the old file is cut as the publisher cut (update/Chunker.h) and each of
// its chunks that the new file lists is found by its SHA-256. Chunks it lacks (all of them, for a
// new file) are looked up in the kept lists of the files the run leaves alone. The others are
// downloaded, many at once, each bounded by its stored size, decoded into exactly its listed size
// and checked against its digest, then kept in ".launcher/chunks/" so that a failed or stopped
// attempt never fetches it again. The new file is written to "<target>.delta.part" from the chunks
// on the disk (runs of them copied in the kernel) and the downloaded ones, checked against the
// whole-file digest as it is written, and moved into place as a downloaded file is. A file the
// chunk index does not list as the content index does, a server without a chunk index, and a file
// that has neither an old version nor a chunk in another file are downloaded whole.
//
// A server that publishes a chunk list per file (update/FileChunks.h) is patched from those
// instead: only the lists of the files fetched are read, each file's missing chunks come from its
// pack as a few requests of many ranges each (or, from a server that answers those with the whole
// file, of one range each, neighbours taken together), on the thread that fetches the file, over
// the connections every request of the run shares (platform/Http.h). A new file whose pack is
// smaller than the file, as compressible data makes it, comes from its pack too.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "platform/Utf.h"
#include "update/Attempts.h"
#include "update/ChunkIndex.h"
#include "update/FileChunks.h"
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

// The most ranges one request for a pack asks for, and the most bytes: the Range field stays
// within what servers take in a header, and a batch within a few MiB.
inline constexpr size_t RangesPerRequest = 160;
inline constexpr int64_t BytesPerRequest = int64_t{8} << 20;

// A server that answers a request of several ranges with the whole file is asked one range at a
// time, neighbours closer than this taken as one range with the bytes between.
inline constexpr int64_t SpanGap = 16384;

// How many requests for one file's pack run at once: a second hides the first one's round trip,
// and more would pass the connections a run keeps while other files download.
inline constexpr unsigned PackRequestsAtOnce = 2;

// How many chunk lists are fetched at once before the downloads begin, so that a distant server's
// round trips overlap, and how many old files are cut at once meanwhile: the cutting of one
// already uses every core.
inline constexpr unsigned PlanningThreads = 8;
inline constexpr ptrdiff_t FilesCutAtOnce = 2;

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
    // With nothing of the game `onDisk`, there is nothing to patch with: the index is read only by
    // Finish, to keep, so that a first install does not wait for it.
    ChunkPatching(WideView base, const Release* release, const std::vector<Entry>& downloads,
                  const InstallRecord* vouched, bool onDisk);
    // Stops offering the chunks.
    ~ChunkPatching();
    ChunkPatching(const ChunkPatching&) = delete;
    ChunkPatching& operator=(const ChunkPatching&) = delete;

    // From a server with a chunk list per file: fetches the lists of `downloads` and finds their
    // chunks in the old files, so that the run knows what it will download before it starts. A
    // list that cannot be had now is fetched when its file is patched, and so is the list of a
    // file not planned at all. Throws nothing but Cancelled.
    void PlanLists(const std::vector<Entry>& downloads);

    // Called once every file arrived: the kept chunks are no longer needed, and the index read is
    // kept as KnownChunksPath for the next run.
    void Finish();

    // What fetching `downloads` will cost: the chunks of each file that no file on the disk holds,
    // as the kept chunk lists tell; the whole size of a file whose old version must be cut first to
    // know, or that will be downloaded whole.
    // Each file's figure is kept, so that a file given up for its whole download grows the plan.
    int64_t BytesToFetch(const std::vector<Entry>& downloads);

    // The entry is downloaded whole after all: what the run planned to fetch for it grows to its
    // size, once.
    void PlanWhole(const Entry& entry);

    // File bytes patched by chunks less the bytes downloaded for them: what the patch saved.
    int64_t SavedBytes() const;

    // What Fetch asks: true when the entry was patched into place from the attempt's source (each
    // chunk given up once it stands still as long as the attempt allows); false when it is
    // to be downloaded whole. Throws as Fetch does (the chunks it kept stay kept).
    bool TryPatch(const Entry& entry, const TransferAttempt& attempt);

    // Where a chunk of the new file is on the disk: an open file and the offset there; no file
    // when it is to be downloaded.
    struct ChunkPlace {
        File* file = nullptr;
        int64_t offset = 0;
    };

private:
    // A chunk of a file the run leaves alone, as its kept chunk list says.
    struct Elsewhere {
        const std::string* path;
        const ChunkedFile* file;
        int64_t offset;
    };

    // Downloads the file's chunks that neither a file on the disk (`places`) nor an earlier
    // attempt holds, several at once, each checked and kept in ".launcher/chunks/".
    void DownloadMissing(const Entry& entry, const ChunkedFile& file, const std::vector<ChunkPlace>& places,
                         const TransferAttempt& attempt);
    // Likewise from the file's pack, many chunks per request; false when the server serves no
    // ranges of it.
    bool DownloadFromPack(const Entry& entry, const ChunkedFile& file, const std::vector<ChunkPlace>& places,
                          const TransferAttempt& attempt);
    // The entry's own chunk list from the attempt's source, checked against the lists document
    // read; nothing when it names none for it, or one of another size.
    std::unique_ptr<ChunkedFile> FetchList(const Entry& entry, const TransferAttempt& attempt);
    // Reads lists2.zst, or else lists.zst; false when the server has neither for this run.
    bool ReadLists(WideView base, const Release* release);
    // Places the chunks that `places` has nowhere yet in the files the run leaves alone, opening
    // each such file (into `opened`) that still has its listed size.
    void LookElsewhere(const ChunkedFile& file, std::vector<ChunkPlace>& places,
                       std::deque<File>& opened) const;

    void LoadKnownLists(const std::vector<Entry>& downloads, const InstallRecord& record);
    // The entry's chunk list, when the index lists it with the content index's digest and size.
    const ChunkedFile* Listed(const Entry& entry) const;
    int64_t BytesToFetch(const Entry& entry) const;
    // The kept chunk list of the old file at the entry's path, when the record names its digest and
    // the file still has that list's size; else nothing.
    const ChunkedFile* KnownOldList(const Entry& entry, int64_t oldSize) const;

    WideString base_;
    const Release* release_;
    bool deferred_;                                         // the index is read by Finish
    std::unique_ptr<ChunkIndex> index_;
    std::string document_;                                  // the index as the server sent it
    std::unique_ptr<ChunkIndex> known_;                     // the one a finished run kept
    std::unordered_map<std::string, ChunkListRef> lists_;  // by ListKey; set: lists, no index
    std::unordered_map<std::string, int64_t> plannedFetch_;  // by path: what BytesToFetch counted
    bool byLists_ = false;
    // A file's own chunk list read before the downloads began, and where its chunks are in the old
    // file (empty when there was none); taken by the file's first patch.
    struct Planned {
        std::unique_ptr<ChunkedFile> list;  // nothing when the list is not for this file
        std::vector<int64_t> from;
    };
    std::unordered_map<std::string, Planned> planned_;  // by path
    std::atomic<bool> multiRange_{true};  // false once the server answered several ranges whole
    std::map<std::string, std::string> oldDigests_;        // recorded digests of the old files
    std::unordered_map<std::string_view, const ChunkedFile*> knownByDigest_;
    std::unordered_map<std::string_view, Elsewhere> elsewhere_;  // by chunk digest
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
