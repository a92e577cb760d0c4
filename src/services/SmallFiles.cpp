/*
 * Reads and replaces small files, leaving the replacement itself to the platform layer. The line
 * readers all end in ForEachLineIn, so they agree on what a line is. The whole-file readers differ
 * on length: ReadFileUpTo returns what it gathered, while ReadStateFile gives nothing rather than
 * a part.
 */
#include "services/SmallFiles.h"

#include <algorithm>

#include "platform/Beneath.h"
#include "platform/Lines.h"

namespace launcher {

namespace {

constexpr size_t PieceSize = 65536;

}  // namespace

bool WriteFileAtomic(const Path& path, std::string_view bytes) {
    // A failure here shows as a failed open below.
    CreateFolders(path.parent_path());
    return ReplaceFileContents(path, bytes);
}

bool WriteFileAtomicBeneath(const Path& root, const Path& relative, std::string_view bytes) {
    return ReplaceFileBeneath(root, relative, bytes);
}

void ForEachLineOf(const Path& path, const std::function<void(std::string_view line)>& visit) {
    // The text is a temporary that lives until this call returns, so a visitor that keeps a line
    // must copy it, as ReadLines does.
    ForEachLineIn(ReadFileUpTo(path, UINT64_MAX), visit);
}

void ForEachLineIn(std::string_view text, const std::function<void(std::string_view line)>& visit) {
    // A mark of UTF-8 at the start is not part of the first line (a file of the mark alone has one
    // empty line).
    bool first = true;
    ForEachLine(text, [&](std::string_view line) {
        if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        first = false;
        visit(WithoutCr(line));
    });
}

std::vector<std::string> ReadLines(const Path& path) {
    std::vector<std::string> lines;
    ForEachLineOf(path, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string ReadFileUpTo(const Path& path, uint64_t limit) {
    std::string out;
    File file = File::OpenRead(path);
    if (!file.IsOpen()) return out;
    while (out.size() < limit) {
        const size_t old = out.size();
        out.resize(old + PieceSize);
        const long long got = file.Read(out.data() + old, PieceSize);
        // Shrinks to the bytes really read; a failed read ends the loop as the end of the file
        // does, keeping the earlier pieces.
        out.resize(old + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got <= 0) break;
    }
    return out;
}

std::optional<std::string> ReadStateFile(const Path& root, const Path& relative, uint64_t limit) {
    BeneathFolder folder = BeneathFolder::Open(root, relative.parent_path(), false);
    File file = folder.OpenFile(relative.filename().string());
    if (!file.IsOpen()) return std::nullopt;
    std::string out;
    // Reads up to one byte past the limit to tell a full file from a longer one. With a limit of
    // 10, a 10-byte file reaches a read of 0 and is returned; an 11-byte file ends the loop and is
    // refused.
    while (out.size() <= limit) {
        const size_t old = out.size();
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(PieceSize, limit + 1 - old));
        out.resize(old + piece);
        const long long got = file.Read(out.data() + old, piece);
        if (got < 0) return std::nullopt;
        out.resize(old + static_cast<size_t>(got));
        if (got == 0) return out;
    }
    return std::nullopt;
}

}  // namespace launcher
