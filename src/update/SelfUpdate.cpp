#include "update/SelfUpdate.h"

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/News.h"
#include "services/Text.h"
#include "update/Attempts.h"
#include "update/Fetch.h"
#include "update/Progress.h"

namespace launcher {

namespace {

bool IsCurrent(const Entry& entry) {
    return HashFile(LocalPathOf(entry), KindOfDigest(entry.hash), {.stop = &StopRequested}) == entry.hash;
}

}  // namespace

bool SelfUpdateStep(const std::vector<Entry>& launcherEntries, InstallRecord& record,
                    TransferSources& sources) {
    const std::string ownName = OwnExecutablePath().filename().string();
    const Entry* own = nullptr;
    for (const Entry& entry : launcherEntries) {
        if (PathMatchesName(entry, ownName)) {
            own = &entry;
            break;
        }
    }
    if (!own) return false;
    if (IsCurrent(*own)) {
        record[own->path] = own->hash;
        return false;
    }
    // The launcher's other files (a bundle's libraries and faces) are replaced before the program,
    // so that the new program never starts beside the libraries of the old one; the running one
    // keeps the files it has loaded.
    std::vector<const Entry*> replaced;
    int64_t bytes = own->size;
    for (const Entry& entry : launcherEntries) {
        if (&entry == own) continue;
        if (IsCurrent(entry)) {
            record[entry.path] = entry.hash;
        } else {
            replaced.push_back(&entry);
            bytes += entry.size;
        }
    }
    replaced.push_back(own);
    ProgressBegin(ProgressPhase::Downloading, bytes, static_cast<int32_t>(replaced.size()), false);
    for (const Entry* entry : replaced) {
        WithRetries(sources, entry->size, [entry](const TransferAttempt& attempt) { Fetch(*entry, attempt); });
        record[entry->path] = entry->hash;
    }
    SaveInstallRecord(record);
    return true;
}

void CleanupOldFiles() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(GameFolder, fs::directory_options::skip_permission_denied,
                                        error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        const fs::path& path = it->path();
        if (it->is_directory(kindError)) {
            // Directory links are listed but not entered; "Data" folders and the launcher's own
            // state (the Wine prefix among it, tens of thousands of files) are never looked into.
            if (path.filename() == "Data" || path.filename() == StateFolderName ||
                it->is_symlink(kindError)) {
                it.disable_recursion_pending();
            }
        } else if (it->is_regular_file(kindError) && path.extension() == ".old") {
            RemoveFile(path);
        }
    }
}

}  // namespace launcher
