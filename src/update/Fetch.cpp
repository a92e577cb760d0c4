#include "update/Fetch.h"

#include <stdexcept>

#include "services/Errors.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "shell/AppState.h"

namespace launcher {

void Fetch(const Entry& entry, WideView base) {
    const Path target = LocalPathOf(entry);
    // A folder that cannot be made shows as a file that cannot be opened.
    CreateFolders(target.parent_path());
    Path temporary = target;
    temporary += ".part";
    int64_t received = 0;
    try {
        Hasher hasher(KindOfDigest(entry.hash));
        File file = File::CreateWrite(temporary);
        if (!file.IsOpen()) throw std::runtime_error("cannot write " + entry.path);
        bool writeFailed = false;
        HttpGetStream(base, "/content/" + entry.path, [&](const char* data, size_t size) {
            if (!file.WriteAll(data, size)) {
                writeFailed = true;
                return false;
            }
            hasher.Update(data, size);
            received += static_cast<int64_t>(size);
            ProgressDoneBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
            return !StopRequested.load(std::memory_order_relaxed);
        });
        if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
        // A close that fails may have lost the last write (a full disk, a network file system).
        if (writeFailed || !file.Close()) throw std::runtime_error("cannot write " + entry.path);
        if (hasher.FinishHex() != entry.hash) throw std::runtime_error("checksum " + entry.path);
        if (!MoveIntoPlace(temporary, target)) throw std::runtime_error("cannot replace " + entry.path);
    } catch (...) {
        RemoveFile(temporary);
        ProgressDoneBytes.fetch_sub(received, std::memory_order_relaxed);
        throw;
    }
}

bool MoveIntoPlace(const Path& temporary, const Path& target) {
    if (ReplaceFile(temporary, target, false)) return true;
    if (!WasRefusedAccess()) return false;
    Path aside = target;
    aside += ".old";
    if (!RemoveFile(aside)) {
        aside = target;
        aside += ".";
        aside += std::to_string(MonotonicMilliseconds());
        aside += ".old";
    }
    // The new file takes the old one's permission bits, so a program set aside stays runnable.
    CopyPermissions(target, temporary);
    if (!RenamePath(target, aside)) return false;
    return RenamePath(temporary, target);
}

}  // namespace launcher
