#include "ze-publish/PublishChunks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/Zstd.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "services/WorkerPool.h"
#include "update/ChunkIndex.h"
#include "update/FileChunks.h"
#include "update/Index.h"

namespace launcher::publish {

namespace fs = std::filesystem;

namespace {

// zstd's default level: about three times smaller than game data's usual redundancy allows at
// level 1's cost, and many times faster than the levels above it.
constexpr int ChunkCompressionLevel = 3;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The index an earlier publication left in OUT, or an empty one when it is missing, unreadable or
// cut with other sizes.
ChunkIndex EarlierIndex(const Path& file, const ChunkSizes& sizes) {
    const std::string text = ReadFileUpTo(file, IndexLimit);
    if (text.empty()) return {};
    try {
        ChunkIndexParser parser;
        parser.Feed(text.data(), text.size());
        ChunkIndex index = parser.Finish();
        if (index.sizes.min == sizes.min && index.sizes.average == sizes.average &&
            index.sizes.max == sizes.max) {
            return index;
        }
    } catch (const std::exception&) {
        // An index this program cannot read is simply made again.
    }
    return {};
}

// The stored file of a chunk below `content`.
Path StoredChunk(const Path& content, const std::string& sha256) {
    return content / ChunkStorePath(sha256).substr(std::string_view("/content/").size());
}

// The chunks already stored, with their stored sizes, shared by the cutting threads.
class ChunkStore {
public:
    explicit ChunkStore(Path content) : content_(std::move(content)) {}

    // Stores the chunk unless it is there; gives its stored size.
    uint32_t Put(const std::string& sha256, std::string_view bytes, ChunkStoreSummary& summary) {
        const Path target = StoredChunk(content_, sha256);
        const int64_t present = FileSizeOf(target);
        if (present > 0) return static_cast<uint32_t>(present);
        const std::string frame = ZstdCompress(bytes, ChunkCompressionLevel);
        // A name of this thread's own, so two threads that meet the same new chunk never write
        // one temporary file.
        static std::atomic<uint64_t> sequence{0};
        const Path temporary = target.string() + "." + std::to_string(sequence.fetch_add(1)) + ".tmp";
        if (!CreateFolders(target.parent_path())) Fail("cannot create the folder " + target.parent_path().string());
        File out = File::CreateWrite(temporary);
        if (!out.IsOpen() || !out.WriteAll(frame.data(), frame.size()) || !out.Close() ||
            !ReplaceFile(temporary, target, false)) {
            RemoveFile(temporary);
            Fail("cannot write " + target.string());
        }
        std::lock_guard guard(lock_);
        ++summary.chunksWritten;
        summary.bytesWritten += static_cast<int64_t>(frame.size());
        return static_cast<uint32_t>(frame.size());
    }

    // True when every chunk of the list is stored.
    bool HoldsAll(const ChunkedFile& file) const {
        for (const Chunk& chunk : file.chunks) {
            if (FileSizeOf(StoredChunk(content_, chunk.sha256)) != chunk.stored) return false;
        }
        return true;
    }

private:
    Path content_;
    std::mutex lock_;
};

// Cuts one file and stores its new chunks.
ChunkedFile CutAndStore(const Path& path, const PublishedFile& published, const ChunkSizes& sizes,
                        ChunkStore& store, ChunkStoreSummary& summary) {
    ChunkedFile file;
    file.size = published.size;
    file.digest = published.digest;
    File in = File::OpenRead(path);
    if (!in.IsOpen()) Fail("cannot read " + path.string());
    in.AdviseSequential();
    int64_t cut = 0;
    CutFile(in, 0, published.size, sizes, nullptr, [&](int64_t, const char* data, size_t size) {
        const std::string_view bytes(data, size);
        Chunk chunk;
        chunk.sha256 = HashString(bytes, Sha256);
        chunk.size = static_cast<uint32_t>(size);
        chunk.stored = store.Put(chunk.sha256, bytes, summary);
        file.chunks.push_back(std::move(chunk));
        cut += static_cast<int64_t>(size);
    });
    if (cut != published.size) Fail(path.string() + " changed while it was published; publish again");
    return file;
}

// Every stored chunk below `content`, as paths relative to it.
std::vector<std::string> StoredChunks(const Path& content) {
    std::vector<std::string> names;
    const Path root = content / ChunksFolderName;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const Path extension = it->path().extension();
        if (it->is_regular_file(error) && (extension == ".zst" || extension == ".pack")) {
            names.push_back(it->path().lexically_relative(content).generic_string());
        }
    }
    return names;
}

}  // namespace

std::vector<std::string> WriteChunkStore(const Path& content, const std::vector<PublishedFile>& files,
                                         const ChunkSizes& sizes, ChunkStoreSummary& summary) {
    const Path indexFile = content / ChunkIndexPath.substr(std::string_view("/content/").size());
    const ChunkIndex earlier = EarlierIndex(indexFile, sizes);
    ChunkStore store(content);
    std::vector<ChunkedFile> cut(files.size());
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    RunPool(files.size(), {.threads = threads}, [&](size_t i) {
        const PublishedFile& file = files[i];
        const auto known = earlier.files.find(file.path);
        if (known != earlier.files.end() && known->second.digest == file.digest &&
            known->second.size == file.size && store.HoldsAll(known->second)) {
            cut[i] = known->second;
            return;
        }
        cut[i] = CutAndStore(content / file.path, file, sizes, store, summary);
    });

    ChunkIndex index;
    index.sizes = sizes;
    std::set<std::string> distinct;
    for (size_t i = 0; i < files.size(); ++i) {
        for (const Chunk& chunk : cut[i].chunks) distinct.insert(chunk.sha256);
        index.files.emplace(files[i].path, std::move(cut[i]));
    }
    summary.chunks = static_cast<int64_t>(distinct.size());
    // The chunks reach the disk before the index that sends launchers to them.
    SyncFileSystem(content);
    if (!WriteFileAtomic(indexFile, WriteChunkIndex(index))) Fail("cannot write " + indexFile.string());

    std::vector<std::string> keep = StoredChunks(content);
    keep.push_back(std::string(ChunksFolderName) + "/" + indexFile.filename().string());
    return keep;
}

namespace {

// Bytes of a chunk's SHA-256 a file's list of `chunks` keeps: enough that a patch comparing each
// of as many old chunks with each of them mistakes one for another less than once in 65,536 updates
// (6 bytes up to 65,536 chunks), which the whole file's digest would catch even then. The digests
// are most of a list's bytes, and a list is fetched with every patch of its file.
unsigned ListDigestBytes(size_t chunks) {
    const unsigned bits = 2 * static_cast<unsigned>(std::bit_width(chunks > 0 ? chunks - 1 : 0)) + 16;
    return std::clamp((bits + 7) / 8, 6u, 32u);
}

// The same for the compact form, whose readers take an old chunk only when its size is the new
// one's too: content-defined sizes spread over more than a quarter of the average's values, which
// counts for log2(average) - 2 bits of the digest.
unsigned CompactDigestBytes(size_t chunks, uint32_t average) {
    const unsigned sizeBits = static_cast<unsigned>(std::bit_width(average)) - 3;
    const unsigned bits = 2 * static_cast<unsigned>(std::bit_width(chunks > 0 ? chunks - 1 : 0)) + 16;
    return std::clamp((bits > sizeBits ? bits - sizeBits + 7 : 0) / 8, 4u, 32u);
}

// A file's list in both forms, as lists.zst and lists2.zst name them.
struct ListRefs {
    ChunkListRef first, compact;
};

// True when zstd shrinks samples of the file (its start, middle and end) below 70 %.
bool LooksCompressible(File& in, int64_t size) {
    constexpr int64_t Sample = 65536;
    std::string bytes;
    for (const int64_t at : {int64_t{0}, size / 2, size - Sample}) {
        std::string piece(static_cast<size_t>(std::min(Sample, size)), '\0');
        if (!in.ReadExactlyAt(piece.data(), piece.size(), std::max<int64_t>(at, 0))) return false;
        bytes += piece;
    }
    return ZstdCompress(bytes, 1).size() * 10 < bytes.size() * 7;
}

Path Below(const Path& content, const std::string& served) {
    return content / served.substr(std::string_view("/content/").size());
}

// The file's list, written earlier for the same digest, when it and its pack are still whole.
std::optional<ChunkListRef> EarlierList(const Path& content, const std::map<std::string, ChunkListRef>& earlier,
                                        const PublishedFile& file) {
    const auto found = earlier.find(std::string(ListKey(file.digest)));
    if (found == earlier.end()) return std::nullopt;
    try {
        const ChunkedFile list = ReadChunkList(ReadFileUpTo(Below(content, ChunkListPath(found->second.sha256)),
                                                            found->second.size));
        if (list.size == file.size &&
            FileSizeOf(Below(content, ChunkPackPath(list.pack))) == PackOffsets(list).back()) {
            return found->second;
        }
    } catch (const std::exception&) {
        // Made again.
    }
    return std::nullopt;
}

// Writes `bytes` as `target` unless a file of that size is there, through a temporary file of
// this call's own.
void PutContentFile(const Path& target, std::string_view bytes, const Path* from = nullptr) {
    if (FileSizeOf(target) == static_cast<int64_t>(from ? FileSizeOf(*from) : bytes.size())) {
        if (from) RemoveFile(*from);
        return;
    }
    if (!CreateFolders(target.parent_path())) Fail("cannot create the folder " + target.parent_path().string());
    if (from) {
        if (!ReplaceFile(*from, target, false)) Fail("cannot write " + target.string());
        return;
    }
    if (!WriteFileAtomic(target, bytes)) Fail("cannot write " + target.string());
}

// The sizes a file that does not compress is cut with: `largest`, halved for a smaller file until
// the average is at most twice the square root of the file's size, and never below 1 KiB. A list
// costs about 9 bytes a chunk, and an edit about two average chunks besides its own bytes: this
// average keeps their sum near its least for a file edited in one place or a few.
ChunkSizes ScaledChunkSizes(const ChunkSizes& largest, int64_t size) {
    constexpr uint32_t SmallestAverage = 1024;
    ChunkSizes sizes = largest;
    while (sizes.average / 2 >= SmallestAverage && sizes.min / 2 >= 64 &&
           static_cast<double>(sizes.average) * sizes.average > 4.0 * static_cast<double>(size)) {
        sizes = {sizes.min / 2, sizes.average / 2, sizes.max / 2};
    }
    return sizes;
}

// Cuts one file, writes its pack and its list in both forms.
ListRefs CutIntoPack(const Path& content, const PublishedFile& published, const FileChunkOptions& options,
                         ChunkStoreSummary& summary, std::mutex& lock) {
    const Path path = content / published.path;
    File in = File::OpenRead(path);
    if (!in.IsOpen()) Fail("cannot read " + path.string());
    ChunkedFile file;
    file.size = published.size;
    file.digest = published.digest;
    file.sizes = LooksCompressible(in, published.size) ? options.compressible
                                                       : ScaledChunkSizes(options.other, published.size);
    in.AdviseSequential();
    static std::atomic<uint64_t> sequence{0};
    const Path temporary = content / ChunksFolderName / ("pack." + std::to_string(sequence.fetch_add(1)) + ".tmp");
    File pack = File::CreateWrite(temporary);
    if (!pack.IsOpen()) Fail("cannot write " + temporary.string());
    Hasher packHash(Sha256);
    std::string frames;
    int64_t cut = 0;
    const auto flush = [&] {
        if (!pack.WriteAll(frames.data(), frames.size())) Fail("cannot write " + temporary.string());
        frames.clear();
    };
    CutFile(in, 0, published.size, file.sizes, nullptr, [&](int64_t, const char* data, size_t size) {
        const std::string_view bytes(data, size);
        const std::string frame = ZstdCompress(bytes, ChunkCompressionLevel);
        packHash.Update(frame.data(), frame.size());
        frames += frame;
        if (frames.size() >= (size_t{1} << 20)) flush();
        file.chunks.push_back({HashString(bytes, Sha256), static_cast<uint32_t>(size),
                               static_cast<uint32_t>(frame.size())});
        cut += static_cast<int64_t>(size);
    });
    flush();
    if (!pack.Close()) Fail("cannot write " + temporary.string());
    if (cut != published.size) {
        RemoveFile(temporary);
        Fail(path.string() + " changed while it was published; publish again");
    }
    file.pack = packHash.FinishHex();
    const int64_t packBytes = FileSizeOf(temporary);
    PutContentFile(Below(content, ChunkPackPath(file.pack)), {}, &temporary);
    const auto put = [&](const std::string& list) {
        const ChunkListRef ref{std::string(ListKey(published.digest)), HashString(list, Sha256),
                               static_cast<uint32_t>(list.size())};
        PutContentFile(Below(content, ChunkListPath(ref.sha256)), list);
        return ref;
    };
    const ListRefs refs{
        put(WriteChunkList(file, ListDigestBytes(file.chunks.size()))),
        put(WriteChunkList(file, CompactDigestBytes(file.chunks.size(), file.sizes.average), ListForm::Compact))};
    std::lock_guard guard(lock);
    summary.chunks += static_cast<int64_t>(file.chunks.size());
    summary.chunksWritten += static_cast<int64_t>(file.chunks.size());
    summary.bytesWritten += packBytes;
    return refs;
}

// The refs of lists.zst or lists2.zst as published, by prefix; none when it cannot be read.
std::map<std::string, ChunkListRef> EarlierRefs(const Path& file) {
    std::map<std::string, ChunkListRef> earlier;
    try {
        const std::string served = ReadFileUpTo(file, ChunkListLimit);
        if (!served.empty()) {
            for (ChunkListRef& ref : ReadChunkLists(served)) earlier.emplace(ref.prefix, std::move(ref));
        }
    } catch (const std::exception&) {
        // Lists that cannot be read are simply made again.
    }
    return earlier;
}

// lists.zst or lists2.zst from the refs of every file that has them. Two files whose digests
// begin alike (never seen, but possible) are fetched whole.
std::string ListsDocument(const std::vector<std::optional<ListRefs>>& refs, ChunkListRef ListRefs::*form) {
    std::map<std::string, ChunkListRef> byKey;
    for (const std::optional<ListRefs>& ref : refs) {
        if (!ref) continue;
        const ChunkListRef& named = (*ref).*form;
        if (!byKey.emplace(named.prefix, named).second) byKey.at(named.prefix).sha256.clear();
    }
    std::vector<ChunkListRef> listed;
    for (auto& [key, ref] : byKey) {
        if (!ref.sha256.empty()) listed.push_back(std::move(ref));
    }
    return WriteChunkLists(listed);
}

}  // namespace

std::vector<std::string> WriteFileChunks(const Path& content, const std::vector<PublishedFile>& files,
                                         const FileChunkOptions& options, ChunkStoreSummary& summary) {
    const Path listsFile = Below(content, std::string(ChunkListsPath));
    const Path compactFile = Below(content, std::string(CompactChunkListsPath));
    const std::map<std::string, ChunkListRef> earlier = EarlierRefs(listsFile);
    const std::map<std::string, ChunkListRef> earlierCompact = EarlierRefs(compactFile);
    std::vector<std::optional<ListRefs>> refs(files.size());
    std::mutex lock;
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    RunPool(files.size(), {.threads = threads}, [&](size_t i) {
        const PublishedFile& file = files[i];
        if (file.size < FileChunksThreshold) return;
        std::optional<ChunkListRef> first = EarlierList(content, earlier, file);
        std::optional<ChunkListRef> compact = first ? EarlierList(content, earlierCompact, file) : std::nullopt;
        refs[i] = first && compact ? ListRefs{*first, *compact} : CutIntoPack(content, file, options, summary, lock);
    });
    // The lists and packs reach the disk before the documents that send launchers to them.
    SyncFileSystem(content);
    if (!WriteFileAtomic(listsFile, ListsDocument(refs, &ListRefs::first))) Fail("cannot write " + listsFile.string());
    if (!WriteFileAtomic(compactFile, ListsDocument(refs, &ListRefs::compact))) {
        Fail("cannot write " + compactFile.string());
    }
    std::vector<std::string> keep = StoredChunks(content);
    keep.push_back(listsFile.lexically_relative(content).generic_string());
    keep.push_back(compactFile.lexically_relative(content).generic_string());
    return keep;
}

}  // namespace launcher::publish
