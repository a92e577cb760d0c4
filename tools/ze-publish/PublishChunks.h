// Publishing by chunks: cuts every published file into content-defined chunks, stores each chunk
// once, zstd-compressed, under its SHA-256 in OUT/content/chunks/, and writes the chunk index
// (update/ChunkIndex.h) that lets launchers patch files instead of downloading them whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "update/Chunker.h"

namespace launcher::publish {

// The folder under OUT/content/ that holds the chunk store and its index.
inline constexpr char ChunksFolderName[] = "chunks";

// A file as OUT/content/ serves it and the content index lists it.
struct PublishedFile {
    std::string path;  // relative to OUT/content/, "/" between folders
    int64_t size = 0;
    std::string digest;
};

struct ChunkStoreSummary {
    int64_t chunks = 0;        // chunks the index names, each counted once
    int64_t chunksWritten = 0; // chunks the store did not hold yet
    int64_t bytesWritten = 0;  // their stored (compressed) bytes
};

// Cuts the files with `sizes` on every core and writes the chunks the store lacks, then the chunk
// index. A file whose digest the earlier index of OUT lists with the same sizes, and whose chunks
// are all still stored, keeps its chunk list without being read again. Gives the paths below
// `content` to keep: the index and every chunk stored, those of earlier versions included, so that
// launchers still patching from an earlier release find theirs. Throws std::runtime_error naming
// the file that cannot be read or written.
std::vector<std::string> WriteChunkStore(const Path& content, const std::vector<PublishedFile>& files,
                                         const ChunkSizes& sizes, ChunkStoreSummary& summary);

// The sizes each file's own chunk list is cut with: `compressible` for a file whose samples zstd
// shrinks well, else `other` for a large file, and for a smaller one sizes scaled down from those
// by powers of two, to an average near twice the square root of its size (at least 1 KiB).
struct FileChunkOptions {
    bool write = true;  // false: the chunk index only, as earlier publishers wrote
    ChunkSizes other = FileChunkSizes;
    ChunkSizes compressible = CompressibleChunkSizes;
};

// Writes the chunk list in both forms and the pack of every file of at least FileChunksThreshold
// bytes (update/FileChunks.h), reusing those an earlier publication made for the same digest, then
// lists.zst and lists2.zst. Gives the paths below `content` to keep, lists and packs of earlier versions
// included. Throws std::runtime_error naming the file that cannot be read or written.
std::vector<std::string> WriteFileChunks(const Path& content, const std::vector<PublishedFile>& files,
                                         const FileChunkOptions& options, ChunkStoreSummary& summary);

}  // namespace launcher::publish
