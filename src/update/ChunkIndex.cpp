/*
 * Writes a chunk index as lines of TAB-separated text and reads it back from pieces of any length.
 * The text is a magic line, one line of chunk sizes, then for each file a line announcing its
 * chunk count, followed by that many chunk lines. Feed cuts the input into lines for ParseLine,
 * which tells from chunksLeft_ whether a chunk or a new entry is due. The first error is stored,
 * not thrown, and surfaces in Finish, which must come after the last Feed and moves the index out.
 */
#include "update/ChunkIndex.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "update/Index.h"

namespace launcher {

namespace {

// Fields of one line split at TAB; false when it has another number of them.
bool Split(std::string_view line, std::string_view* fields, size_t count) {
    // The fields are views into `line`'s characters and live no longer than those do. When the
    // count is wrong, the fields before the mismatch have already been filled.
    for (size_t i = 0; i < count; ++i) {
        const size_t tab = line.find('\t');
        if ((tab == std::string_view::npos) != (i + 1 == count)) return false;
        fields[i] = line.substr(0, tab);
        // At the last field `tab` is npos and tab + 1 would wrap to 0, so the whole remainder is
        // removed instead.
        line.remove_prefix(i + 1 == count ? line.size() : tab + 1);
    }
    return true;
}

// A decimal number of at most 18 digits and nothing else, no sign, no blank; -1 otherwise.
int64_t Number(std::string_view text) {
    int64_t value = -1;
    // Eighteen digits fit in int64_t, so a long number is refused here by its length and not by
    // overflow.
    if (text.empty() || text.size() > 18) return -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use; comparing `end` is what refuses
    // "12x".
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

bool IsLowerHexSha256(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

// The first two digits name a folder: a digest starting with ab12 is stored under
// /content/chunks/ab/. The digest is not checked here.
std::string ChunkStorePath(std::string_view sha256) {
    return "/content/chunks/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256) + ".zst";
}

// For 65536 bytes this gives 65536 + 256 + 32 + 64 = 65888. From 131072 bytes on, the third term
// is zero.
uint32_t StoredSizeLimit(uint32_t size) {
    // ZSTD_COMPRESSBOUND: the size plus 1/256 of it plus a frame's fixed overhead.
    return size + (size >> 8) + (size < 131072 ? (131072 - size) >> 11 : 0) + 64;
}

// Checks nothing; the field order and the LF after each line, the last included, must stay in step
// with ParseLine and Finish.
std::string WriteChunkIndex(const ChunkIndex& index) {
    std::string text = std::string(ChunkIndexMagic) + "\n";
    text += "sizes\t" + std::to_string(index.sizes.min) + "\t" + std::to_string(index.sizes.average) +
            "\t" + std::to_string(index.sizes.max) + "\n";
    for (const auto& [path, file] : index.files) {
        text += "file\t" + path + "\t" + std::to_string(file.size) + "\t" + file.digest + "\t" +
                std::to_string(file.chunks.size()) + "\n";
        for (const Chunk& chunk : file.chunks) {
            text += chunk.sha256 + "\t" + std::to_string(chunk.size) + "\t" +
                    std::to_string(chunk.stored) + "\n";
        }
    }
    return text;
}

void ChunkIndexParser::Feed(const char* data, size_t size) {
    // Once a line was refused the parser's position means nothing, so later input is dropped and
    // the first error stays the one reported.
    if (error_) return;
    try {
        if (!lines_.Feed(data, size, [this](std::string_view line) { ParseLine(line); })) {
            error_ = std::make_exception_ptr(std::runtime_error("chunk index: line too long"));
        }
    } catch (...) {
        error_ = std::current_exception();
    }
}

ChunkIndex ChunkIndexParser::Finish() {
    if (!error_ && !lines_.Pending().empty()) {
        error_ = std::make_exception_ptr(std::runtime_error("chunk index: the last line has no LF"));
    }
    if (!error_ && (lineNumber_ == 0 || !sizesSeen_)) {
        error_ = std::make_exception_ptr(std::runtime_error("chunk index: no header"));
    }
    // Input cut right after an LF leaves no pending text; the chunks still owed reveal it.
    if (!error_ && chunksLeft_ > 0) {
        error_ = std::make_exception_ptr(std::runtime_error("chunk index: chunks missing at the end"));
    }
    if (error_) std::rethrow_exception(error_);
    return std::move(index_);
}

void ChunkIndexParser::ParseLine(std::string_view line) {
    ++lineNumber_;
    // Throws, so the code after each check can rely on it. Feed catches the exception and stores
    // it.
    const auto refuse = [this](const char* why) {
        throw std::runtime_error("chunk index line " + std::to_string(lineNumber_) + ": " + why);
    };
    if (lineNumber_ == 1) {
        if (line != ChunkIndexMagic) refuse("unknown header");
        return;
    }
    // Chunk lines have no keyword and are known by position alone, so this comes before the
    // keywords: a "file" line arriving too early is refused as a bad chunk.
    if (chunksLeft_ > 0) {
        std::string_view fields[3];
        if (!Split(line, fields, 3)) refuse("a chunk needs three fields");
        if (!IsLowerHexSha256(fields[0])) refuse("a chunk's digest is not SHA-256");
        const int64_t size = Number(fields[1]);
        if (size <= 0 || size > index_.sizes.max) refuse("a chunk's size is out of range");
        // Checked before the subtraction below, so bytesLeft_ never drops under zero.
        if (size > bytesLeft_) refuse("the chunks are larger than their file");
        const int64_t stored = Number(fields[2]);
        if (stored <= 0 || stored > StoredSizeLimit(static_cast<uint32_t>(size))) {
            refuse("a chunk's stored size is out of range");
        }
        file_->chunks.push_back({std::string(fields[0]), static_cast<uint32_t>(size),
                                 static_cast<uint32_t>(stored)});
        bytesLeft_ -= size;
        // A file of 100 bytes in two chunks passes with 60 and 40, while 60 and 30 leave 10 bytes
        // over and are refused.
        if (--chunksLeft_ == 0 && bytesLeft_ != 0) refuse("the chunks are smaller than their file");
        return;
    }
    const std::string_view kind = line.substr(0, line.find('\t'));
    if (kind == "sizes") {
        std::string_view fields[4];
        // The sizes may come once and only before the first file, because each file entry takes a
        // copy of them.
        if (sizesSeen_ || !index_.files.empty() || !Split(line, fields, 4)) refuse("misplaced sizes");
        const int64_t min = Number(fields[1]), average = Number(fields[2]), max = Number(fields[3]);
        if (min < 0 || average < 0 || max < 0 || max > ChunkSizeLimit) refuse("unusable sizes");
        index_.sizes = {static_cast<uint32_t>(min), static_cast<uint32_t>(average),
                        static_cast<uint32_t>(max)};
        if (!AreUsableChunkSizes(index_.sizes)) refuse("unusable sizes");
        sizesSeen_ = true;
    } else if (kind == "file") {
        std::string_view fields[5];
        if (!sizesSeen_ || !Split(line, fields, 5)) refuse("a file needs five fields");
        const std::string_view path = fields[1];
        if (!IsSafeEntryPath(path) || IsLauncherOwnPath(path)) refuse("unsafe path");
        ChunkedFile file;
        file.sizes = index_.sizes;
        file.size = Number(fields[2]);
        file.digest = fields[3];
        const int64_t count = Number(fields[4]);
        if (file.size < 0 || !IsHexDigest(file.digest)) refuse("a file's size or digest is wrong");
        // Each chunk but the last is at least `min` bytes, and none is empty: more chunks than
        // that could not add up to the file.
        if (count < 0 || (file.size == 0) != (count == 0) || count > file.size / index_.sizes.min + 1) {
            refuse("a file's chunk count is out of range");
        }
        const auto [where, added] = index_.files.emplace(std::string(path), std::move(file));
        if (!added) refuse("a file is listed twice");
        // The chunk lines that follow append through this pointer; no other file is added until
        // chunksLeft_ is back at zero. An empty file owes no chunks, so the next line is read as a
        // new entry.
        file_ = &where->second;
        chunksLeft_ = count;
        bytesLeft_ = file_->size;
    } else {
        refuse("unknown line");
    }
}

}  // namespace launcher
