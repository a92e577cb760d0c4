/*
 * Sets up, fills and reads back the output logs in the game folder. StartRunLog moves the previous
 * log aside and returns a fresh File, CopyOutput fills one from the pipe while calling back to its
 * caller, and LastLines opens a log by path on its own to extract a short excerpt.
 */
#include "launch/GameLog.h"

#include <algorithm>
#include <deque>
#include <string_view>

#include "platform/Beneath.h"
#include "services/GameFolder.h"
#include "services/News.h"
#include "services/SmallFiles.h"

namespace launcher {

namespace {

// LastLines reads no more than the end of a log: the lines it wants are short.
constexpr int64_t TailBytes = 64 * 1024;

constexpr std::string_view CutNote = "\n[the launcher kept the first 8 MiB of this run's output]\n";

}  // namespace

Path GameLogPath() { return GameFolder / StateFolderName / "game.log"; }

Path PrefixLogPath() { return GameFolder / StateFolderName / "wine.log"; }

File StartRunLog(const Path& log) {
    BeneathFolder folder = BeneathFolder::Open(GameFolder, Path(StateFolderName), true);
    if (!folder.IsOpen()) return {};
    const std::string name = log.filename().string();
    // A log that cannot be moved aside is overwritten: the new run matters more.
    if (folder.HoldsRegularFile(name)) folder.Rename(name, name + ".1");
    return folder.CreateFile(name);
}

void CopyOutput(OutputPipe& pipe, File& log, int tickMs, const std::function<bool()>& tick) {
    char buffer[16384];
    int64_t written = 0;
    bool cut = false;
    for (;;) {
        // Zero ends the copy; a negative result stores nothing but still reaches the tick below,
        // so the caller keeps its turn while the pipe is quiet.
        const long got = pipe.Read(buffer, sizeof buffer, tickMs);
        if (got == 0) return;
        if (got > 0 && log.IsOpen() && !cut) {
            // With 100 bytes of room and 300 read, 100 are kept, the note follows and `cut` stops
            // further writes. Output that fits exactly gets the note only if more arrives.
            const int64_t room = RunLogLimit - written;
            const size_t kept = static_cast<size_t>(std::min<int64_t>(room, got));
            // A log that cannot be written loses lines; the game runs on regardless.
            log.WriteAll(buffer, kept);
            written += static_cast<int64_t>(kept);
            if (kept < static_cast<size_t>(got)) {
                log.WriteAll(CutNote.data(), CutNote.size());
                cut = true;
            }
        }
        if (!tick()) return;
    }
}

std::string LastLines(const Path& log, int count) {
    File file = File::OpenRead(log);
    const int64_t size = FileSizeOf(log);
    if (!file.IsOpen() || size <= 0) return {};
    // A 100 KiB log is read from 36 KiB on, so the first line found may be a fragment.
    const int64_t from = std::max<int64_t>(0, size - TailBytes);
    std::string tail(static_cast<size_t>(size - from), '\0');
    if (!file.ReadExactlyAt(tail.data(), tail.size(), from)) return {};
    std::deque<std::string> lines;
    ForEachLineIn(tail, [&](std::string_view line) {
        if (line.find_first_not_of(" \t") == std::string_view::npos) return;
        lines.emplace_back(line);
        // With a count of 2, adding a third line drops the oldest.
        if (lines.size() > static_cast<size_t>(count)) lines.pop_front();
    });
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace launcher
