#include "update/Delta.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/Zstd.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "services/WorkerPool.h"
#include "update/Fetch.h"
#include "update/Progress.h"

namespace launcher {

namespace {

// Downloaded chunks wait here, beneath the game folder, until the files that need them are in place.
constexpr char KeptFolder[] = ".launcher/chunks";

std::atomic<ChunkPatching*> ActivePatching{nullptr};

bool AnyOldFile(const std::vector<Entry>& downloads) {
    return std::any_of(downloads.begin(), downloads.end(),
                       [](const Entry& entry) { return FileSizeOf(LocalPathOf(entry)) > 0; });
}

// Adds to a progress counter now and takes it back out unless the file gets into place, as Fetch
// does with the bytes of a failed download.
class CountedBytes {
public:
    explicit CountedBytes(std::atomic<int64_t>& counter) : counter_(counter) {}
    ~CountedBytes() {
        if (!kept_) counter_.fetch_sub(added_.load(), std::memory_order_relaxed);
    }
    void Add(int64_t bytes) {
        added_.fetch_add(bytes, std::memory_order_relaxed);
        counter_.fetch_add(bytes, std::memory_order_relaxed);
    }
    void Keep() { kept_ = true; }

private:
    std::atomic<int64_t>& counter_;
    std::atomic<int64_t> added_{0};
    bool kept_ = false;
};

// Where each chunk of the new file is found in the old one: its offset there, or -1. The old file
// is cut in as many parts as there are cores, each part running on past the next part's start
// until the cuts of both agree again, which content-defined cuts do within a few chunks: a match
// is lost only where they would not.
std::vector<int64_t> FindInOldFile(File& old, int64_t oldSize, const ChunkIndex& index,
                                   const ChunkedFile& file) {
    std::unordered_map<std::string, std::vector<size_t>> wanted;
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        wanted[file.chunks[i].sha256].push_back(i);
        sizes.push_back(file.chunks[i].size);
    }
    std::sort(sizes.begin(), sizes.end());
    std::vector<int64_t> from(file.chunks.size(), -1);
    const int64_t overlap = int64_t{8} * index.sizes.max;
    const int64_t parts = std::clamp<int64_t>(oldSize / (2 * overlap), 1,
                                              std::max(1u, std::thread::hardware_concurrency()));
    std::mutex lock;
    RunPool(static_cast<size_t>(parts), {.threads = static_cast<unsigned>(parts), .stop = &StopRequested},
            [&](size_t part) {
        const int64_t begin = oldSize * static_cast<int64_t>(part) / parts;
        const int64_t end = std::min(oldSize, oldSize * static_cast<int64_t>(part + 1) / parts + overlap);
        CutFile(old, begin, end, index.sizes, &StopRequested, [&](int64_t offset, const char* data, size_t size) {
            // Only a chunk of a size the new file has can be one of its chunks: the others need no hash.
            if (!std::binary_search(sizes.begin(), sizes.end(), size)) return;
            const auto found = wanted.find(HashString(std::string_view(data, size), Sha256));
            if (found == wanted.end()) return;
            std::lock_guard guard(lock);
            for (const size_t i : found->second) from[i] = offset;
        });
    });
    return from;
}

// Hashes on a thread of its own the pieces a writer hands it, so that writing a file and hashing it
// take two cores: the writer fills one buffer while the other is hashed.
class HashingThread {
public:
    HashingThread(HashKind kind, size_t bufferSize) : hasher_(kind) {
        for (std::vector<char>& buffer : buffers_) buffer.resize(bufferSize);
        thread_ = std::thread([this] { Run(); });
    }
    ~HashingThread() { Close(); }

    // The buffer to fill next, once the hasher is done with it.
    std::vector<char>& Buffer() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !full_[writeTurn_]; });
        return buffers_[writeTurn_];
    }
    // Hands over the first `size` bytes of the buffer Buffer gave.
    void Hand(size_t size) {
        {
            std::lock_guard guard(lock_);
            sizes_[writeTurn_] = size;
            full_[writeTurn_] = true;
            writeTurn_ ^= 1;
        }
        changed_.notify_all();
    }
    // The digest of every byte handed over.
    std::string FinishHex() {
        Close();
        return hasher_.FinishHex();
    }

private:
    void Run() {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return full_[hashTurn_] || closed_; });
            if (!full_[hashTurn_]) return;
            guard.unlock();
            hasher_.Update(buffers_[hashTurn_].data(), sizes_[hashTurn_]);
            guard.lock();
            full_[hashTurn_] = false;
            hashTurn_ ^= 1;
            changed_.notify_all();
        }
    }
    void Close() {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    Hasher hasher_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<char> buffers_[2];
    size_t sizes_[2] = {};
    bool full_[2] = {};
    int writeTurn_ = 0, hashTurn_ = 0;
    bool closed_ = false;
    std::thread thread_;
};

// A chunk's bytes, decoded from the frame the server sent and checked against the index. Throws
// ChecksumMismatch naming the file for any frame that is not exactly the listed chunk.
std::string DecodeChunk(const std::string& frame, const Chunk& chunk, const Entry& entry) {
    std::string bytes(chunk.size, '\0');
    if (frame.size() != chunk.stored || !ZstdDecompressExact(frame, bytes.data(), bytes.size()) ||
        HashString(bytes, Sha256) != chunk.sha256) {
        throw ChecksumMismatch(entry.path);
    }
    return bytes;
}

// Reads a kept chunk into `buffer`; false when it is missing or not of the chunk's size, or, when
// `verify`, not the chunk its name says. Assembling reads chunks checked before it began: the
// whole file's digest covers them there.
bool ReadKeptChunk(const Chunk& chunk, std::vector<char>& buffer, bool verify) {
    File kept = File::OpenRead(GameFolder / KeptFolder / chunk.sha256);
    return kept.IsOpen() && FileSizeOf(GameFolder / KeptFolder / chunk.sha256) == chunk.size &&
           kept.ReadExactlyAt(buffer.data(), chunk.size, 0) &&
           (!verify || HashString(std::string_view(buffer.data(), chunk.size), Sha256) == chunk.sha256);
}

// Writes the new file into `out` from the old file's chunks and the kept ones, in order, while
// another core hashes it; throws ChecksumMismatch when a chunk or the whole file is not as listed.
void Assemble(const Entry& entry, const ChunkedFile& file, const std::vector<int64_t>& from, File& old,
              File out, CountedBytes& done, CountedBytes& reused) {
    if (!out.IsOpen()) throw CannotWrite(entry.path, LastFileFault());
    uint32_t largest = 0;
    for (const Chunk& chunk : file.chunks) largest = std::max(largest, chunk.size);
    HashingThread whole(KindOfDigest(entry.hash), largest);
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
        const Chunk& chunk = file.chunks[i];
        std::vector<char>& piece = whole.Buffer();
        if (from[i] >= 0) {
            if (!old.ReadExactlyAt(piece.data(), chunk.size, from[i])) throw ChecksumMismatch(entry.path);
            reused.Add(chunk.size);
        } else if (!ReadKeptChunk(chunk, piece, false)) {
            throw ChecksumMismatch(entry.path);
        }
        done.Add(chunk.size);
        if (!out.WriteAll(piece.data(), chunk.size)) throw CannotWrite(entry.path, LastFileFault());
        whole.Hand(chunk.size);
    }
    if (!out.Close()) throw CannotWrite(entry.path, LastFileFault());
    if (whole.FinishHex() != entry.hash) throw ChecksumMismatch(entry.path);
}

}  // namespace

std::unique_ptr<ChunkIndex> ReadChunkIndex(WideView base, const Release* release) {
    const ListedFile* listed = release ? release->Find(ChunkIndexPath) : nullptr;
    if (release && !listed) return nullptr;
    try {
        ChunkIndexParser parser;
        StreamListedDocument(base, ChunkIndexPath, listed,
                             [&](const char* data, size_t size) { parser.Feed(data, size); });
        return std::make_unique<ChunkIndex>(parser.Finish());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Whole files still serve: every one of them is checked against the signed content index.
        return nullptr;
    }
}

ChunkPatching::ChunkPatching(WideView base, const Release* release,
                             const std::vector<Entry>& downloads) {
    if (AnyOldFile(downloads)) index_ = ReadChunkIndex(base, release);
    ActivePatching.store(this);
}

ChunkPatching::~ChunkPatching() {
    ChunkPatching* self = this;
    ActivePatching.compare_exchange_strong(self, nullptr);
}

void ChunkPatching::Finish() {
    std::lock_guard guard(lock_);
    if (kept_.empty()) return;
    BeneathFolder folder = BeneathFolder::Open(GameFolder, KeptFolder, false);
    for (const std::string& digest : kept_) folder.Remove(digest);
    kept_.clear();
}

int64_t ChunkPatching::SavedBytes() const { return std::max<int64_t>(patched_ - fetched_, 0); }

void ChunkPatching::DownloadMissing(const Entry& entry, const ChunkedFile& file,
                                    const std::vector<int64_t>& from, WideView source) {
    std::vector<const Chunk*> missing;
    std::unordered_set<std::string> planned;
    std::vector<char> buffer(index_->sizes.max);
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        const Chunk& chunk = file.chunks[i];
        if (from[i] >= 0 || !planned.insert(chunk.sha256).second) continue;
        if (ReadKeptChunk(chunk, buffer, true)) {
            std::lock_guard guard(lock_);
            kept_.insert(chunk.sha256);
            continue;
        }
        missing.push_back(&chunk);
    }
    RunPool(missing.size(), {.threads = ChunkDownloadThreads, .stop = &StopRequested}, [&](size_t i) {
        const Chunk& chunk = *missing[i];
        std::string frame;
        frame.reserve(chunk.stored);
        HttpGetStream(
            source, ChunkStorePath(chunk.sha256),
            [&](const char* data, size_t size) {
                frame.append(data, size);
                return true;
            },
            {.limit = chunk.stored, .stop = &StopRequested});
        Progress.fetchedBytes.fetch_add(chunk.stored, std::memory_order_relaxed);
        fetched_.fetch_add(chunk.stored, std::memory_order_relaxed);
        const std::string bytes = DecodeChunk(frame, chunk, entry);
        if (!ReplaceFileBeneath(GameFolder, Path(KeptFolder) / chunk.sha256, bytes, nullptr,
                                Durability::MayBeLost)) {
            throw CannotWrite(entry.path, LastFileFault());
        }
        std::lock_guard guard(lock_);
        kept_.insert(chunk.sha256);
    });
}

bool ChunkPatching::TryPatch(const Entry& entry, WideView source) {
    if (!index_) return false;
    const auto listed = index_->files.find(entry.path);
    if (listed == index_->files.end() || listed->second.digest != entry.hash ||
        listed->second.size != entry.size) {
        return false;
    }
    const ChunkedFile& file = listed->second;
    {
        std::lock_guard guard(lock_);
        if (failures_[entry.path] >= ChunkedAttemptsPerFile) return false;
    }
    File old = File::OpenRead(LocalPathOf(entry));
    const int64_t oldSize = FileSizeOf(LocalPathOf(entry));
    if (!old.IsOpen() || !old.IsRegularFile() || oldSize <= 0) return false;

    slots_.acquire();
    struct SlotHeld {
        std::counting_semaphore<FilesPatchedAtOnce>& slots;
        ~SlotHeld() { slots.release(); }
    } slot{slots_};
    CountedBytes done(Progress.doneBytes);
    CountedBytes reused(Progress.reusedBytes);
    BeneathFolder folder = OpenFolderOf(entry);
    const std::string target = FileNameOf(entry);
    const std::string temporary = target + ".delta.part";
    try {
        const std::vector<int64_t> from = FindInOldFile(old, oldSize, *index_, file);
        DownloadMissing(entry, file, from, source);
        Assemble(entry, file, from, old, folder.CreateFile(temporary), done, reused);
        if (!MoveIntoPlace(folder, temporary, target)) throw CannotReplace(entry.path);
    } catch (...) {
        folder.Remove(temporary);
        if (!StopRequested.load(std::memory_order_relaxed)) {
            std::lock_guard guard(lock_);
            ++failures_[entry.path];
        }
        throw;
    }
    done.Keep();
    reused.Keep();
    patched_.fetch_add(entry.size, std::memory_order_relaxed);
    return true;
}

bool PatchByChunks(const Entry& entry, WideView source) {
    ChunkPatching* patching = ActivePatching.load();
    return patching && patching->TryPatch(entry, source);
}

}  // namespace launcher
