#include "update/InstallRecord.h"

#include "services/GameFolder.h"
#include "services/SmallFiles.h"

namespace launcher {

InstallRecord LoadInstallRecord() {
    InstallRecord record;
    for (const std::string& line : ReadLines(GameFolder / ".launcher-index")) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        record[line.substr(0, tab)] = line.substr(tab + 1);
    }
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

}  // namespace launcher
