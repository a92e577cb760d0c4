#include "update/InstallRecord.h"

#include "services/GameFolder.h"
#include "services/SmallFiles.h"
#include "update/Index.h"

namespace launcher {

namespace {

constexpr char InstalledMark[] = ".launcher/installed";

}  // namespace

InstallRecord LoadInstallRecord() {
    InstallRecord record;
    // A line per file of the indexes, each shorter than the index's own: no longer than they are.
    const std::optional<std::string> text = ReadStateFile(GameFolder, ".launcher-index", IndexLimit);
    if (!text) return record;
    ForEachLineIn(*text, [&record](std::string_view line) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0) return;
        // Saved in key order, so each line usually goes at the end; a later line of the same
        // key wins.
        record.insert_or_assign(record.end(), std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
    });
    return record;
}

void SaveInstallRecord(const InstallRecord& record) {
    std::string text;
    for (const auto& [path, digest] : record) {
        text += path;
        text += '\t';
        text += digest;
        text += '\n';
    }
    // Downloads are moved into place without a flush of their own; one flush of the file system
    // here makes every file the record names durable before the record says so.
    SyncFileSystem(GameFolder);
    // A failed save leaves the older record, from which the next run decides safely.
    WriteFileAtomicBeneath(GameFolder, ".launcher-index", text);
}

bool WholeReleaseInstalled() {
    return ReadStateFile(GameFolder, InstalledMark, 64).has_value();
}

void RecordWholeRelease() { WriteFileAtomicBeneath(GameFolder, InstalledMark, "1\n"); }

}  // namespace launcher
