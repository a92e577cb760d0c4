#include "update/Delta.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/Zstd.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/ByteRanges.h"
#include "services/HttpClient.h"
#include "services/SmallFiles.h"
#include "services/WorkerPool.h"
#include "update/Fetch.h"
#include "update/Pools.h"
#include "update/Progress.h"

namespace launcher {

namespace {

// Downloaded chunks wait here, beneath the game folder, until the files that need them are in place.
constexpr char KeptFolder[] = ".launcher/chunks";

// A chunk as the patch tells chunks apart: its digest as listed and its size, as a list's short
// digests may begin alike for chunks of other sizes. A downloaded chunk is kept under that name.
std::string ChunkKey(const Chunk& chunk) { return chunk.sha256 + "." + std::to_string(chunk.size); }
Path KeptChunk(const Chunk& chunk) { return Path(KeptFolder) / ChunkKey(chunk); }

std::atomic<ChunkPatching*> ActivePatching{nullptr};

// Adds to a progress counter now and takes it back out unless the file gets into place, as Fetch
// does with the bytes of a failed download.
class CountedBytes {
public:
    // `shown`, when given, counts the same bytes only while the object lives: what the progress
    // shows of a step that ends with it.
    explicit CountedBytes(std::atomic<int64_t>& counter, std::atomic<int64_t>* shown = nullptr)
        : counter_(counter), shown_(shown) {}
    ~CountedBytes() {
        if (!kept_) counter_.fetch_sub(added_.load(), std::memory_order_relaxed);
        if (shown_) shown_->fetch_sub(added_.load(), std::memory_order_relaxed);
    }
    void Add(int64_t bytes) {
        added_.fetch_add(bytes, std::memory_order_relaxed);
        counter_.fetch_add(bytes, std::memory_order_relaxed);
        if (shown_) shown_->fetch_add(bytes, std::memory_order_relaxed);
    }
    void Keep() { kept_ = true; }

private:
    std::atomic<int64_t>& counter_;
    std::atomic<int64_t>* shown_;
    std::atomic<int64_t> added_{0};
    bool kept_ = false;
};

// The changes one attempt at a patch announces to the progress: the stored bytes of the chunks it
// lacks. What it has not fetched when it ends goes back out, so that a retry, which announces what
// is still missing, or the whole file's download that follows a patch given up, is shown for what
// it is instead of a step of changes that never ends.
class ChangesShown {
public:
    explicit ChangesShown(int64_t bytes) : left_(bytes) {
        Progress.changeBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    ~ChangesShown() { Progress.changeBytes.fetch_sub(std::max<int64_t>(left_.load(), 0), std::memory_order_relaxed); }
    ChangesShown(const ChangesShown&) = delete;
    ChangesShown& operator=(const ChangesShown&) = delete;
    void Fetched(int64_t bytes) { left_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> left_;
};

// Where each chunk of the new file is found in the old one: its offset there, or -1. The old file
// is cut in as many parts as there are cores, each part running on past the next part's start
// until the cuts of both agree again, which content-defined cuts do within a few chunks: a match
// is lost only where they would not.
std::vector<int64_t> FindInOldFile(File& old, int64_t oldSize, const ChunkedFile& file) {
    const ChunkSizes& cutSizes = file.sizes;
    std::unordered_map<std::string, std::vector<size_t>> wanted;
    std::vector<uint32_t> sizes;
    const size_t digestChars = file.chunks.empty() ? 64 : file.chunks.front().sha256.size();
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        wanted[file.chunks[i].sha256].push_back(i);
        sizes.push_back(file.chunks[i].size);
    }
    std::sort(sizes.begin(), sizes.end());
    std::vector<int64_t> from(file.chunks.size(), -1);
    const int64_t overlap = int64_t{8} * cutSizes.max;
    const int64_t parts = std::clamp<int64_t>(oldSize / (2 * overlap), 1,
                                              std::max(1u, std::thread::hardware_concurrency()));
    std::mutex lock;
    RunPool(static_cast<size_t>(parts), {.threads = static_cast<unsigned>(parts), .stop = &StopRequested},
            [&](size_t part) {
        const int64_t begin = oldSize * static_cast<int64_t>(part) / parts;
        const int64_t end = std::min(oldSize, oldSize * static_cast<int64_t>(part + 1) / parts + overlap);
        CutFile(old, begin, end, cutSizes, &StopRequested, [&](int64_t offset, const char* data, size_t size) {
            // Only a chunk of a size the new file has can be one of its chunks: the others need no hash.
            if (!std::binary_search(sizes.begin(), sizes.end(), size)) return;
            std::string digest = HashString(std::string_view(data, size), Sha256);
            digest.resize(digestChars);
            const auto found = wanted.find(digest);
            if (found == wanted.end()) return;
            std::lock_guard guard(lock);
            for (const size_t i : found->second) {
                if (file.chunks[i].size == size) from[i] = offset;
            }
        });
    });
    return from;
}

// Where each chunk of the new file is in the old one, from the old file's own chunk list.
std::vector<int64_t> FindInList(const ChunkedFile& old, const ChunkedFile& file) {
    std::unordered_map<std::string_view, int64_t> offsets;
    int64_t offset = 0;
    for (const Chunk& chunk : old.chunks) {
        offsets.emplace(chunk.sha256, offset);
        offset += chunk.size;
    }
    std::vector<int64_t> from(file.chunks.size(), -1);
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        const auto found = offsets.find(file.chunks[i].sha256);
        if (found != offsets.end()) from[i] = found->second;
    }
    return from;
}

// Hashes a file while it is written, on a thread of its own that reads back what the writer has
// written so far: writing and hashing take two cores, and the digest is that of the bytes in the
// file, however they got there.
class TrailingHash {
public:
    TrailingHash(HashKind kind, File reader) : hasher_(kind), reader_(std::move(reader)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~TrailingHash() { Stop(true); }
    TrailingHash(const TrailingHash&) = delete;
    TrailingHash& operator=(const TrailingHash&) = delete;

    // The file is written up to `end`.
    void WrittenTo(int64_t end) {
        {
            std::lock_guard guard(lock_);
            written_ = end;
        }
        changed_.notify_one();
    }
    // The digest of everything written, once it is hashed; empty when reading it back failed.
    std::string FinishHex() {
        Stop(false);
        return readable_ ? hasher_.FinishHex() : std::string();
    }

private:
    void Run() {
        // 1 MiB reads keep up with the writer; each file patched at once holds one.
        std::vector<char> buffer(size_t{1} << 20);
        int64_t at = 0;
        for (;;) {
            int64_t end = 0;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return abandoned_ || written_ > at || closed_; });
                if (abandoned_ || written_ <= at) return;
                end = written_;
            }
            while (at < end) {
                const size_t piece =
                    static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(buffer.size())));
                if (!reader_.ReadExactlyAt(buffer.data(), piece, at)) {
                    readable_ = false;
                    return;
                }
                hasher_.Update(buffer.data(), piece);
                at += static_cast<int64_t>(piece);
            }
        }
    }
    // Lets the thread end, at once when `abandon`, else once it has hashed everything written.
    void Stop(bool abandon) {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            abandoned_ = abandoned_ || abandon;
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    Hasher hasher_;
    File reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    int64_t written_ = 0;
    bool closed_ = false, abandoned_ = false;
    bool readable_ = true;  // written by the thread, read after it is joined
    std::thread thread_;
};

// True when the bytes are the chunk's: their SHA-256 begins with its digest, which a file's own
// list gives in part.
bool IsChunk(std::string_view bytes, const Chunk& chunk) {
    return HashString(bytes, Sha256).compare(0, chunk.sha256.size(), chunk.sha256) == 0;
}

// A chunk's bytes, decoded from the frame the server sent and checked against the index. Throws
// ChecksumMismatch naming the file for any frame that is not exactly the listed chunk.
std::string DecodeChunk(const std::string& frame, const Chunk& chunk, const Entry& entry) {
    std::string bytes(chunk.size, '\0');
    if (frame.size() != chunk.stored || !ZstdDecompressExact(frame, bytes.data(), bytes.size()) ||
        !IsChunk(bytes, chunk)) {
        throw ChecksumMismatch(entry.path);
    }
    return bytes;
}

// Reads a kept chunk into `buffer`; false when it is missing or not of the chunk's size, or, when
// `verify`, not the chunk its name says. Assembling reads chunks checked before it began: the
// whole file's digest covers them there.
bool ReadKeptChunk(const Chunk& chunk, std::vector<char>& buffer, bool verify) {
    File kept = File::OpenRead(GameFolder / KeptChunk(chunk));
    return kept.IsOpen() && FileSizeOf(GameFolder / KeptChunk(chunk)) == chunk.size &&
           kept.ReadExactlyAt(buffer.data(), chunk.size, 0) &&
           (!verify || IsChunk(std::string_view(buffer.data(), chunk.size), chunk));
}

// The most bytes of the old file copied in one step, so that the hash follows closely and a stop
// is seen soon.
constexpr int64_t CopyStep = int64_t{16} << 20;

// Writes the new file as `temporary` in `folder` from the chunks on the disk and the kept ones, in
// order, while another core hashes it; throws ChecksumMismatch when a chunk or the whole file is
// not as listed. Runs of chunks that follow each other in a file on the disk too are copied in the
// kernel, without passing through this process.
void Assemble(const Entry& entry, const ChunkedFile& file,
              const std::vector<ChunkPatching::ChunkPlace>& places, BeneathFolder& folder,
              const std::string& temporary, CountedBytes& done, CountedBytes& reused) {
    File out = folder.CreateFile(temporary);
    File back = out.IsOpen() ? folder.OpenFile(temporary) : File();
    if (!back.IsOpen()) throw CannotWrite(entry.path, LastFileFault());
    TrailingHash whole(KindOfDigest(entry.hash), std::move(back));
    std::vector<char> piece;
    int64_t written = 0;
    for (size_t i = 0; i < file.chunks.size();) {
        if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
        if (File* const source = places[i].file) {
            int64_t length = 0;
            size_t next = i;
            for (; next < file.chunks.size() && places[next].file == source &&
                   places[next].offset == places[i].offset + length && length < CopyStep;
                 ++next) {
                length += file.chunks[next].size;
            }
            const int64_t copied = out.AppendFrom(*source, places[i].offset, length);
            if (copied < 0) throw CannotWrite(entry.path, LastFileFault());
            if (copied != length) throw ChecksumMismatch(entry.path);
            reused.Add(length);
            done.Add(length);
            written += length;
            i = next;
        } else {
            const Chunk& chunk = file.chunks[i];
            piece.resize(std::max<size_t>(piece.size(), chunk.size));
            if (!ReadKeptChunk(chunk, piece, false)) throw ChecksumMismatch(entry.path);
            if (!out.WriteAll(piece.data(), chunk.size)) throw CannotWrite(entry.path, LastFileFault());
            done.Add(chunk.size);
            written += chunk.size;
            ++i;
        }
        whole.WrittenTo(written);
    }
    // The disk writes the file while the hash catches up; the flush before the install record is
    // saved then waits less.
    out.StartWriteback();
    if (!out.Close()) throw CannotWrite(entry.path, LastFileFault());
    if (whole.FinishHex() != entry.hash) throw ChecksumMismatch(entry.path);
}

}  // namespace

std::unique_ptr<ChunkIndex> ReadChunkIndex(WideView base, const Release* release, std::string* document) {
    const ListedFile* listed = release ? release->Find(ChunkIndexPath) : nullptr;
    if (release && !listed) return nullptr;
    try {
        ChunkIndexParser parser;
        StreamListedDocument(base, ChunkIndexPath, release, [&](const char* data, size_t size) {
            parser.Feed(data, size);
            if (document) document->append(data, size);
        });
        return std::make_unique<ChunkIndex>(parser.Finish());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Whole files still serve: every one of them is checked against the signed content index.
        if (document) document->clear();
        return nullptr;
    }
}

ChunkPatching::ChunkPatching(WideView base, const Release* release, const std::vector<Entry>& downloads,
                             const InstallRecord* vouched, bool onDisk)
    : base_(base), release_(release), deferred_(!onDisk) {
    if (!deferred_ && !ReadLists(base, release)) {
        index_ = ReadChunkIndex(base, release, &document_);
        if (index_ && vouched) LoadKnownLists(downloads, *vouched);
    }
    ActivePatching.store(this);
}

bool ChunkPatching::ReadLists(WideView base, const Release* release) {
    // The compact lists where the server has them, as it names the same lists in both forms.
    for (const std::string_view path : {CompactChunkListsPath, ChunkListsPath}) {
        if (release && !release->Find(path)) continue;
        try {
            std::string served;
            StreamListedDocument(base, path, release, [&](const char* data, size_t size) { served.append(data, size); });
            for (ChunkListRef& ref : ReadChunkLists(served)) lists_.emplace(ref.prefix, std::move(ref));
            byLists_ = true;
            return true;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            // The other form, the chunk index, or whole files still serve.
            lists_.clear();
        }
    }
    return false;
}

void ChunkPatching::PlanLists(const std::vector<Entry>& downloads) {
    if (!byLists_) return;
    std::vector<const Entry*> wanted;
    for (const Entry& entry : downloads) {
        if (entry.size >= FileChunksThreshold && lists_.count(std::string(ListKey(entry.hash)))) {
            wanted.push_back(&entry);
        }
    }
    std::vector<std::optional<Planned>> plans(wanted.size());
    std::counting_semaphore<FilesCutAtOnce> cutting(FilesCutAtOnce);
    RunPool(wanted.size(), {.threads = PlanningThreads, .stop = &StopRequested}, [&](size_t i) {
        const Entry& entry = *wanted[i];
        Planned plan;
        try {
            plan.list = FetchList(entry, {.source = base_});
            File old = File::OpenRead(LocalPathOf(entry));
            const int64_t oldSize = old.IsOpen() && old.IsRegularFile() ? FileSizeOf(LocalPathOf(entry)) : 0;
            if (plan.list && oldSize > 0) {
                cutting.acquire();
                struct CutDone {
                    std::counting_semaphore<FilesCutAtOnce>& slots;
                    ~CutDone() { slots.release(); }
                } done{cutting};
                plan.from = FindInOldFile(old, oldSize, *plan.list);
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            // The file's patch fetches the list again, from whichever source serves it then.
            return;
        }
        plans[i] = std::move(plan);
    });
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (plans[i]) planned_.emplace(wanted[i]->path, std::move(*plans[i]));
    }
}

std::unique_ptr<ChunkedFile> ChunkPatching::FetchList(const Entry& entry, const TransferAttempt& attempt) {
    const auto ref = lists_.find(std::string(ListKey(entry.hash)));
    if (entry.size < FileChunksThreshold || ref == lists_.end()) return nullptr;
    const std::string served =
        HttpGetText(attempt.source, ChunkListPath(ref->second.sha256), ref->second.size,
                    {.stop = &StopRequested, .stallMs = attempt.stallMs, .shownAs = entry.path});
    Progress.fetchedBytes.fetch_add(static_cast<int64_t>(served.size()), std::memory_order_relaxed);
    Progress.changeBytes.fetch_add(static_cast<int64_t>(served.size()), std::memory_order_relaxed);
    Progress.receivedBytes.fetch_add(static_cast<int64_t>(served.size()), std::memory_order_relaxed);
    fetched_.fetch_add(static_cast<int64_t>(served.size()), std::memory_order_relaxed);
    if (HashString(served, Sha256) != ref->second.sha256) throw ChecksumMismatch(entry.path);
    auto file = std::make_unique<ChunkedFile>();
    try {
        *file = ReadChunkList(served);
    } catch (const std::runtime_error&) {
        throw ChecksumMismatch(entry.path);
    }
    // Another file whose digest begins alike, or a publisher's mistake: fetched whole.
    if (file->size != entry.size) return nullptr;
    file->digest = entry.hash;
    return file;
}

void ChunkPatching::LoadKnownLists(const std::vector<Entry>& downloads, const InstallRecord& record) {
    std::unordered_set<std::string_view> fetched;
    for (const Entry& entry : downloads) {
        fetched.insert(entry.path);
        const auto recorded = record.find(entry.path);
        if (recorded != record.end() && recorded->second != entry.hash) {
            oldDigests_[entry.path] = recorded->second;
        }
    }
    // Written by this launcher, but read as any file of the game folder is: checked line by line,
    // and vouching for nothing but where to look, since the whole file's digest checks the result.
    try {
        ChunkIndexParser parser;
        const std::string text = ReadStateFile(GameFolder, KnownChunksPath, IndexLimit).value_or("");
        if (text.empty()) return;
        parser.Feed(text.data(), text.size());
        known_ = std::make_unique<ChunkIndex>(parser.Finish());
    } catch (const std::exception&) {
        return;
    }
    // Chunks cut with other sizes would match nothing: cutting the old file finds more.
    const ChunkSizes& a = known_->sizes;
    const ChunkSizes& b = index_->sizes;
    if (a.min != b.min || a.average != b.average || a.max != b.max) {
        known_.reset();
        return;
    }
    for (const auto& [path, file] : known_->files) {
        knownByDigest_.emplace(file.digest, &file);
        // A file the run leaves alone, as the record has it, lends its chunks to the others.
        const auto recorded = record.find(path);
        if (fetched.count(path) || recorded == record.end() || recorded->second != file.digest) continue;
        int64_t offset = 0;
        for (const Chunk& chunk : file.chunks) {
            elsewhere_.emplace(chunk.sha256, Elsewhere{&path, &file, offset});
            offset += chunk.size;
        }
    }
}

void ChunkPatching::LookElsewhere(const ChunkedFile& file, std::vector<ChunkPlace>& places,
                                  std::deque<File>& opened) const {
    std::unordered_map<const std::string*, File*> files;  // nothing for a file that cannot serve
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        if (places[i].file) continue;
        const auto found = elsewhere_.find(file.chunks[i].sha256);
        if (found == elsewhere_.end()) continue;
        const Elsewhere& where = found->second;
        auto [lender, added] = files.try_emplace(where.path, nullptr);
        if (added) {
            const Path path = LocalPathOf(Entry{*where.path, where.file->size, where.file->digest});
            File lent = File::OpenRead(path);
            if (lent.IsOpen() && lent.IsRegularFile() && FileSizeOf(path) == where.file->size) {
                lender->second = &opened.emplace_back(std::move(lent));
            }
        }
        if (lender->second) places[i] = {lender->second, where.offset};
    }
}

const ChunkedFile* ChunkPatching::KnownOldList(const Entry& entry, int64_t oldSize) const {
    const auto digest = oldDigests_.find(entry.path);
    if (digest == oldDigests_.end()) return nullptr;
    const auto known = knownByDigest_.find(digest->second);
    if (known == knownByDigest_.end() || known->second->size != oldSize) return nullptr;
    return known->second;
}

ChunkPatching::~ChunkPatching() {
    ChunkPatching* self = this;
    ActivePatching.compare_exchange_strong(self, nullptr);
}

void ChunkPatching::Finish() {
    // A server with lists per file needs no index kept: the next patch cuts the old files.
    if (deferred_ && release_ && (release_->Find(ChunkListsPath) || release_->Find(CompactChunkListsPath))) {
        deferred_ = false;
    }
    if (deferred_) {
        deferred_ = false;
        try {
            index_ = ReadChunkIndex(base_, release_, &document_);
        } catch (const Cancelled&) {
            // Every file is in place: a stop now only means the next patch cuts old files.
            document_.clear();
        }
    }
    // Every file now is as the index lists it: the next patch looks up the old files' chunks there.
    if (!document_.empty()) {
        ReplaceFileBeneath(GameFolder, KnownChunksPath, document_, nullptr, Durability::MayBeLost);
        document_ = {};
    }
    // Nothing kept there is wanted any more, whichever run left it: chunks of a release a stopped
    // run was patching to go as well.
    BeneathFolder folder = BeneathFolder::Open(GameFolder, KeptFolder, false);
    for (const std::string& name : folder.Names()) folder.Remove(name);
}

int64_t ChunkPatching::SavedBytes() const { return std::max<int64_t>(patched_ - fetched_, 0); }

void ChunkPatching::DownloadMissing(const Entry& entry, const ChunkedFile& file,
                                    const std::vector<ChunkPlace>& places, const TransferAttempt& attempt) {
    std::vector<const Chunk*> missing;
    std::unordered_set<std::string> planned;
    std::vector<char> buffer(file.sizes.max);
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        const Chunk& chunk = file.chunks[i];
        if (places[i].file || !planned.insert(chunk.sha256).second) continue;
        if (!ReadKeptChunk(chunk, buffer, true)) missing.push_back(&chunk);
    }
    int64_t changes = 0;
    for (const Chunk* chunk : missing) changes += chunk->stored;
    ChangesShown shown(changes);
    RunPool(missing.size(), {.threads = ChunkDownloadThreads, .stop = &StopRequested}, [&](size_t i) {
        const Chunk& chunk = *missing[i];
        std::string frame;
        frame.reserve(chunk.stored);
        HttpGetStream(
            attempt.source, ChunkStorePath(chunk.sha256),
            [&](const char* data, size_t size) {
                frame.append(data, size);
                Progress.receivedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
                return true;
            },
            {.limit = chunk.stored, .stop = &StopRequested, .stallMs = attempt.stallMs, .keepsUp = attempt.keepsUp});
        Progress.fetchedBytes.fetch_add(chunk.stored, std::memory_order_relaxed);
        shown.Fetched(chunk.stored);
        fetched_.fetch_add(chunk.stored, std::memory_order_relaxed);
        const std::string bytes = DecodeChunk(frame, chunk, entry);
        if (!ReplaceFileBeneath(GameFolder, KeptChunk(chunk), bytes, nullptr,
                                Durability::MayBeLost)) {
            throw CannotWrite(entry.path, LastFileFault());
        }
    });
}

namespace {

// The chunks of one request for a pack, gathered as their bytes arrive in any order of parts, each
// checked and kept once whole.
class PackBatch {
public:
    PackBatch(const Entry& entry, const ChunkedFile& file, const std::vector<int64_t>& offsets,
              std::vector<size_t> chunks)
        : entry_(entry), file_(file), offsets_(offsets), chunks_(std::move(chunks)), frames_(chunks_.size()) {}

    // The spans to ask for: runs of neighbouring chunks, joined across gaps up to `gap`.
    std::vector<ByteSpan> Spans(int64_t gap) const {
        std::vector<ByteSpan> spans;
        for (const size_t i : chunks_) {
            const int64_t first = offsets_[i], end = offsets_[i + 1];
            if (!spans.empty() && first - (spans.back().first + spans.back().size) <= gap) {
                spans.back().size = end - spans.back().first;
            } else {
                spans.push_back({first, end - first});
            }
        }
        return spans;
    }

    // Takes the bytes at `offset` of the pack: those of the batch's chunks that continue a frame
    // where it stands; others (the gaps of a joined span, a part sent twice) are passed over.
    void Take(int64_t offset, const char* data, size_t size) {
        const int64_t end = offset + static_cast<int64_t>(size);
        auto at = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                   [&](int64_t value, size_t i) { return value < offsets_[i + 1]; });
        for (; at != chunks_.end() && offsets_[*at] < end; ++at) {
            const size_t k = static_cast<size_t>(at - chunks_.begin());
            const size_t i = *at;
            std::string& frame = frames_[k];
            const int64_t want = offsets_[i] + static_cast<int64_t>(frame.size());
            if (done_.count(k) || want < offset || want >= end) continue;
            const int64_t take = std::min(end, offsets_[i + 1]) - want;
            frame.append(data + (want - offset), static_cast<size_t>(take));
            if (frame.size() < file_.chunks[i].stored) continue;
            Keep(file_.chunks[i], frame);
            frame = {};
            done_.insert(k);
        }
    }

    // The chunks whose bytes did not all come.
    std::vector<size_t> Missing() const {
        std::vector<size_t> missing;
        for (size_t k = 0; k < chunks_.size(); ++k) {
            if (!done_.count(k)) missing.push_back(chunks_[k]);
        }
        return missing;
    }

    int64_t Fetched() const { return fetched_; }

private:
    void Keep(const Chunk& chunk, const std::string& frame) {
        const std::string bytes = DecodeChunk(frame, chunk, entry_);
        if (!ReplaceFileBeneath(GameFolder, KeptChunk(chunk), bytes, nullptr, Durability::MayBeLost)) {
            throw CannotWrite(entry_.path, LastFileFault());
        }
        fetched_ += chunk.stored;
        Progress.fetchedBytes.fetch_add(chunk.stored, std::memory_order_relaxed);
    }

    const Entry& entry_;
    const ChunkedFile& file_;
    const std::vector<int64_t>& offsets_;
    std::vector<size_t> chunks_;  // indexes into the file's chunks, in pack order
    std::vector<std::string> frames_;
    std::unordered_set<size_t> done_;
    int64_t fetched_ = 0;
};

// Parts of a multipart answer each carry a head of their own; this much room is left for each.
constexpr int64_t PartHeadRoom = 256;

// The missing chunks (indexes in pack order) in batches of one request each: as many as fit in a
// request's ranges and bytes, or with `several` false, in one range with the gaps between them.
std::vector<std::vector<size_t>> PackBatches(const std::vector<size_t>& missing, const std::vector<int64_t>& offsets,
                                             bool several) {
    const int64_t gap = several ? 0 : SpanGap;
    std::vector<std::vector<size_t>> batches;
    size_t spans = 0;
    int64_t bytes = 0;
    for (const size_t i : missing) {
        std::vector<size_t>* chunks = batches.empty() ? nullptr : &batches.back();
        const bool joins = chunks && offsets[i] - offsets[chunks->back() + 1] <= gap;
        const int64_t adds = offsets[i + 1] - (joins ? offsets[chunks->back() + 1] : offsets[i]);
        if (!chunks || bytes + adds > BytesPerRequest || (!joins && spans == (several ? RangesPerRequest : 1))) {
            batches.push_back({i});
            spans = 1;
            bytes = offsets[i + 1] - offsets[i];
            continue;
        }
        spans += joins ? 0 : 1;
        bytes += adds;
        chunks->push_back(i);
    }
    return batches;
}

}  // namespace

bool ChunkPatching::DownloadFromPack(const Entry& entry, const ChunkedFile& file,
                                     const std::vector<ChunkPlace>& places, const TransferAttempt& attempt) {
    const std::vector<int64_t> offsets = PackOffsets(file);
    std::vector<size_t> missing;
    std::unordered_set<std::string> planned;
    std::vector<char> buffer(file.sizes.max);
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        const Chunk& chunk = file.chunks[i];
        if (places[i].file || !planned.insert(ChunkKey(chunk)).second) continue;
        if (!ReadKeptChunk(chunk, buffer, true)) missing.push_back(i);
    }
    int64_t changes = 0;
    for (const size_t i : missing) changes += file.chunks[i].stored;
    ChangesShown shown(changes);
    const std::string pack = ChunkPackPath(file.pack);
    bool several = multiRange_.load(std::memory_order_relaxed);
    while (!missing.empty()) {
        const std::vector<std::vector<size_t>> batches = PackBatches(missing, offsets, several);
        std::mutex lock;
        std::vector<size_t> left;
        bool refused = false, wrong = false;  // by a request of one range
        RunPool(batches.size(), {.threads = PackRequestsAtOnce, .stop = &StopRequested}, [&](size_t b) {
            if (several && !multiRange_.load(std::memory_order_relaxed)) {
                // Another request of this pass found several ranges refused: this batch is asked
                // for again one range at a time.
                std::lock_guard guard(lock);
                left.insert(left.end(), batches[b].begin(), batches[b].end());
                return;
            }
            PackBatch batch(entry, file, offsets, batches[b]);
            const std::vector<ByteSpan> asked = batch.Spans(several ? 0 : SpanGap);
            int64_t bytes = 0;
            for (const ByteSpan& span : asked) bytes += span.size;
            SpansAnswer answer = SpansAnswer::Served;
            try {
                answer = HttpGetSpans(
                    attempt.source, pack, asked,
                    [&](int64_t offset, const char* data, size_t size) {
                        Progress.receivedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
                        batch.Take(offset, data, size);
                    },
                    {.limit = static_cast<uint64_t>(bytes + PartHeadRoom * static_cast<int64_t>(asked.size()) + 1024),
                     .stop = &StopRequested,
                     .stallMs = attempt.stallMs,
                     .shownAs = entry.path});
            } catch (const HttpError& error) {
                // Several ranges answered with parts outside them, overlapping or beyond reading
                // (a server that joins ranges its own way, or a hostile one): what came whole is
                // kept, and the rest is asked for one range at a time. One range so answered
                // fails the attempt.
                if (asked.size() == 1 || error.status != 206) throw;
            }
            fetched_.fetch_add(batch.Fetched(), std::memory_order_relaxed);
            shown.Fetched(batch.Fetched());
            const std::vector<size_t> rest = batch.Missing();
            if (rest.empty()) return;
            if (asked.size() > 1) multiRange_.store(false, std::memory_order_relaxed);
            std::lock_guard guard(lock);
            left.insert(left.end(), rest.begin(), rest.end());
            if (asked.size() == 1) (answer == SpansAnswer::Refused ? refused : wrong) = true;
        });
        if (left.empty()) break;
        // A range that came wrong fails the attempt; one refused leaves the file to be downloaded
        // whole. Several ranges refused, or parts that left chunks out: one range at a time from
        // now on.
        if (wrong) throw ChecksumMismatch(entry.path);
        if (refused) return false;
        several = false;
        std::sort(left.begin(), left.end());
        missing = std::move(left);
    }
    return true;
}

int64_t ChunkPatching::BytesToFetch(const std::vector<Entry>& downloads) {
    int64_t total = 0;
    std::lock_guard guard(lock_);
    for (const Entry& entry : downloads) {
        const int64_t fetch = BytesToFetch(entry);
        if (fetch < entry.size) plannedFetch_[entry.path] = fetch;
        total = AddSize(total, fetch);
    }
    return total;
}

void ChunkPatching::PlanWhole(const Entry& entry) {
    std::lock_guard guard(lock_);
    const auto planned = plannedFetch_.find(entry.path);
    if (planned == plannedFetch_.end()) return;
    ProgressPlanGrow(entry.size - planned->second);
    plannedFetch_.erase(planned);
}

const ChunkedFile* ChunkPatching::Listed(const Entry& entry) const {
    if (!index_) return nullptr;
    const auto listed = index_->files.find(entry.path);
    if (listed == index_->files.end() || listed->second.digest != entry.hash ||
        listed->second.size != entry.size) {
        return nullptr;
    }
    return &listed->second;
}

int64_t ChunkPatching::BytesToFetch(const Entry& entry) const {
    if (byLists_) {
        const auto plan = planned_.find(entry.path);
        if (plan == planned_.end() || !plan->second.list) return entry.size;
        const ChunkedFile& list = *plan->second.list;
        const std::vector<int64_t>& from = plan->second.from;
        // A new file whose pack is not much smaller than it is downloaded whole, as TryPatch does.
        if (from.empty() && PackOffsets(list).back() * 10 > entry.size * 9) return entry.size;
        std::unordered_set<std::string> planned;
        int64_t fetch = 0;
        for (size_t i = 0; i < list.chunks.size(); ++i) {
            const Chunk& chunk = list.chunks[i];
            if (!from.empty() && from[i] >= 0) continue;
            if (planned.insert(ChunkKey(chunk)).second) {
                fetch = AddSize(fetch, chunk.stored);
            }
        }
        return fetch;
    }
    const ChunkedFile* listed = Listed(entry);
    if (!listed) return entry.size;
    const int64_t oldSize = FileSizeOf(LocalPathOf(entry));
    const ChunkedFile* before = oldSize > 0 ? KnownOldList(entry, oldSize) : nullptr;
    // An old file without a kept list is cut to know.
    if (oldSize > 0 && !before) return entry.size;
    std::unordered_set<std::string_view> held;
    if (before) {
        for (const Chunk& chunk : before->chunks) held.insert(chunk.sha256);
    }
    int64_t fetch = 0;
    bool found = before != nullptr;
    for (const Chunk& chunk : listed->chunks) {
        if (elsewhere_.count(chunk.sha256)) {
            found = true;
        } else if (held.insert(chunk.sha256).second) {
            fetch = AddSize(fetch, chunk.stored);
        }
    }
    // A new file that shares nothing is downloaded whole.
    return found ? fetch : entry.size;
}

bool ChunkPatching::TryPatch(const Entry& entry, const TransferAttempt& attempt) {
    const ChunkedFile* listed = Listed(entry);
    if (!listed && !(byLists_ && lists_.count(std::string(ListKey(entry.hash))))) return false;
    int failures = 0;
    {
        std::lock_guard guard(lock_);
        failures = failures_[entry.path];
        if (failures >= ChunkedAttemptsPerFile) return false;
    }
    File old = File::OpenRead(LocalPathOf(entry));
    const int64_t oldSize = old.IsOpen() && old.IsRegularFile() ? FileSizeOf(LocalPathOf(entry)) : 0;
    if (oldSize <= 0) old = File();
    std::unique_ptr<ChunkedFile> own;
    std::vector<int64_t> plannedFrom;
    bool wasPlanned = false;
    if (!listed && failures == 0) {
        std::lock_guard guard(lock_);
        if (auto plan = planned_.extract(entry.path)) {
            own = std::move(plan.mapped().list);
            plannedFrom = std::move(plan.mapped().from);
            wasPlanned = true;
        }
    }
    if (!listed) {
        try {
            if (!wasPlanned) own = FetchList(entry, attempt);
        } catch (...) {
            if (!StopRequested.load(std::memory_order_relaxed)) {
                std::lock_guard guard(lock_);
                ++failures_[entry.path];
            }
            throw;
        }
        // A new file comes from its pack only when that is smaller than the file.
        if (!own || (!old.IsOpen() && PackOffsets(*own).back() * 10 > entry.size * 9)) return false;
        listed = own.get();
    }
    const ChunkedFile& file = *listed;
    // The first attempt also trusts the lists kept for the files the run leaves alone.
    const auto isLent = [&](const Chunk& chunk) { return elsewhere_.count(chunk.sha256) > 0; };
    const bool lent = failures == 0 && std::any_of(file.chunks.begin(), file.chunks.end(), isLent);
    if (!old.IsOpen() && !lent && file.pack.empty()) return false;

    slots_.acquire();
    struct SlotHeld {
        std::counting_semaphore<FilesPatchedAtOnce>& slots;
        ~SlotHeld() { slots.release(); }
    } slot{slots_};
    CountedBytes done(Progress.doneBytes, &Progress.assembledBytes);
    CountedBytes reused(Progress.reusedBytes);
    BeneathFolder folder = OpenFolderOf(entry);
    const std::string target = FileNameOf(entry);
    const std::string temporary = target + ".delta.part";
    try {
        // The first attempt trusts the list kept for the old file's recorded digest, as the run
        // trusts the record for the files it leaves alone; an attempt that failed cuts the file.
        std::vector<ChunkPlace> places(file.chunks.size());
        if (old.IsOpen()) {
            const ChunkedFile* before = failures == 0 ? KnownOldList(entry, oldSize) : nullptr;
            const std::vector<int64_t> from = plannedFrom.size() == file.chunks.size() ? std::move(plannedFrom)
                                              : before ? FindInList(*before, file)
                                                       : FindInOldFile(old, oldSize, file);
            for (size_t i = 0; i < from.size(); ++i) {
                if (from[i] >= 0) places[i] = {&old, from[i]};
            }
        }
        std::deque<File> lenders;
        if (lent) LookElsewhere(file, places, lenders);
        if (file.pack.empty()) {
            DownloadMissing(entry, file, places, attempt);
        } else if (!DownloadFromPack(entry, file, places, attempt)) {
            return false;
        }
        {
            const AssemblyShown shown(entry.path, entry.size);
            Assemble(entry, file, places, folder, temporary, done, reused);
        }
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

bool PatchByChunks(const Entry& entry, const TransferAttempt& attempt) {
    ChunkPatching* patching = ActivePatching.load();
    if (!patching) return false;
    if (patching->TryPatch(entry, attempt)) return true;
    patching->PlanWhole(entry);
    return false;
}

}  // namespace launcher
