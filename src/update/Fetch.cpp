#include "update/Fetch.h"

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "services/Text.h"
#include "update/Delta.h"
#include "update/Progress.h"

namespace launcher {

void Fetch(const Entry& entry, WideView base) {
    if (PatchByChunks(entry, base)) return;
    BeneathFolder folder = OpenFolderOf(entry);
    const std::string target = FileNameOf(entry);
    const std::string temporary = target + ".part";
    int64_t received = 0;
    try {
        Hasher hasher(KindOfDigest(entry.hash));
        File file = folder.CreateFile(temporary);
        if (!file.IsOpen()) throw CannotWrite(entry.path, LastFileFault());
        bool writeFailed = false;
        FileFault writeFault = FileFault::Other;
        // Never more than the index lists: a longer body could only fail its digest, after it
        // had filled the disk.
        const HttpGetOptions listedSize = {.limit = static_cast<uint64_t>(entry.size), .stop = &StopRequested};
        HttpGetStream(
            base, "/content/" + entry.path,
            [&](const char* data, size_t size) {
                if (!file.WriteAll(data, size)) {
                    writeFailed = true;
                    writeFault = LastFileFault();
                    return false;
                }
                hasher.Update(data, size);
                received += static_cast<int64_t>(size);
                Progress.doneBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
                return !StopRequested.load(std::memory_order_relaxed);
            },
            listedSize);
        if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
        // A close that fails may have lost the last write (a full disk, a network file system).
        if (writeFailed) throw CannotWrite(entry.path, writeFault);
        if (!file.Close()) throw CannotWrite(entry.path, LastFileFault());
        if (hasher.FinishHex() != entry.hash) throw ChecksumMismatch(entry.path);
        if (!MoveIntoPlace(folder, temporary, target)) throw CannotReplace(entry.path);
    } catch (...) {
        folder.Remove(temporary);
        Progress.doneBytes.fetch_sub(received, std::memory_order_relaxed);
        throw;
    }
}

ShownError CannotWrite(const std::string& path, FileFault fault) {
    const WideString shown = ToWide(path);
    switch (fault) {
    case FileFault::DiskFull:
        return ShownError({u"cannot write " + shown + u": the disk is full",
                           u"không ghi được " + shown + u": ổ đĩa đã đầy"});
    case FileFault::ReadOnly:
        return ShownError({u"cannot write " + shown + u": the game folder is read-only",
                           u"không ghi được " + shown + u": thư mục game chỉ cho phép đọc"});
    case FileFault::Other:
        break;
    }
    return ShownError({u"cannot write " + shown, u"không ghi được " + shown});
}

ShownError ChecksumMismatch(const std::string& path) {
    const WideString shown = ToWide(path);
    return ShownError({u"checksum " + shown, u"tệp tải về bị sai (checksum): " + shown});
}

ShownError CannotReplace(const std::string& path) {
    const WideString shown = ToWide(path);
    return ShownError({u"cannot replace " + shown, u"không thay được " + shown + u" (tệp đang được dùng?)"});
}

BeneathFolder OpenFolderOf(const Entry& entry) {
    BeneathFolder folder = BeneathFolder::Open(GameFolder, Path(PlaceOf(entry)).parent_path(), true);
    if (folder.IsOpen()) return folder;
    if (folder.LeadsOut()) {
        const WideString path = ToWide(entry.path);
        throw ShownError({u"a link leads out of the game folder at " + path,
                          u"một liên kết dẫn ra ngoài thư mục game tại " + path});
    }
    throw CannotWrite(entry.path, LastFileFault());
}

std::string FileNameOf(const Entry& entry) { return Path(PlaceOf(entry)).filename().string(); }

bool MoveIntoPlace(BeneathFolder& folder, const std::string& temporary, const std::string& target) {
    if (folder.Replace(temporary, target, false)) return true;
    if (!WasRefusedAccess()) return false;
    std::string aside = target + ".old";
    if (!folder.Remove(aside)) aside = target + "." + std::to_string(MonotonicMilliseconds()) + ".old";
    // The new file takes the old one's permission bits, so a program set aside stays runnable.
    folder.CopyPermissions(target, temporary);
    if (!folder.Rename(target, aside)) return false;
    return folder.Rename(temporary, target);
}

}  // namespace launcher
