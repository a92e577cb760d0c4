#include "update/Fetch.h"

#include <optional>
#include <string_view>
#include <vector>

#include "services/Errors.h"
#include "platform/Lines.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/HttpClient.h"
#include "services/Text.h"
#include "update/Delta.h"
#include "update/Progress.h"

namespace launcher {

namespace {

constexpr std::string_view PartNoteMagic = "#ZE-PART 1";
constexpr int64_t PartNoteLimit = 4096;

// What a kept part was fetched for and from: the note beside it.
struct PartNote {
    std::string digest;
    std::string source;
    std::string etag;
    std::string lastModified;
};

std::string NoteText(const PartNote& note) {
    return std::string(PartNoteMagic) + "\n" + note.digest + "\n" + note.source + "\n" + note.etag + "\n" +
           note.lastModified + "\n";
}

// Reads at most `limit` bytes of the file; false when it cannot be read or is longer.
bool ReadSmall(BeneathFolder& folder, const std::string& name, int64_t limit, std::string& out) {
    File file = folder.OpenFile(name);
    if (!file.IsOpen()) return false;
    char buffer[1024];
    for (;;) {
        const long long read = file.Read(buffer, sizeof buffer);
        if (read < 0) return false;
        if (read == 0) return true;
        out.append(buffer, static_cast<size_t>(read));
        if (static_cast<int64_t>(out.size()) > limit) return false;
    }
}

std::optional<PartNote> ReadNote(BeneathFolder& folder, const std::string& name) {
    std::string text;
    if (!ReadSmall(folder, name, PartNoteLimit, text)) return std::nullopt;
    // Every line of a note ends with LF; what follows the last one is not a line.
    std::vector<std::string> lines;
    LineSplitter split(text);
    for (std::string_view line; split.Next(line) && split.Ended();) lines.emplace_back(line);
    if (lines.size() != 5 || lines[0] != PartNoteMagic) return std::nullopt;
    return PartNote{lines[1], lines[2], lines[3], lines[4]};
}

// Opens the kept part in `file`, for appending, hashes it into `hasher` and gives its size, when
// the note says it is a start of this entry's file; else deletes both and gives 0. A part that is
// not a plain file of our own (a hard link planted to a file elsewhere) is never appended to:
// AppendFile replaces it with an empty one, which is no start of anything.
int64_t TakeKeptPart(BeneathFolder& folder, const std::string& part, const std::string& noteName,
                     const Entry& entry, std::optional<Hasher>& hasher, std::optional<PartNote>& note,
                     File& file) {
    note = ReadNote(folder, noteName);
    int64_t size = 0;
    bool usable = note && note->digest == entry.hash;
    if (usable) {
        file = folder.AppendFile(part);
        usable = file.IsOpen();
        file.AdviseSequential();
        std::vector<char> buffer(usable ? 1 << 20 : 0);
        while (usable) {
            const long long read = file.Read(buffer.data(), buffer.size());
            if (read <= 0) {
                usable = read == 0;
                break;
            }
            hasher->Update(buffer.data(), static_cast<size_t>(read));
            size += read;
            if (Stopping()) throw Cancelled();
        }
        // A part as long as the file would have been moved into place; one that long was wrong.
        usable = usable && size > 0 && size < entry.size;
    }
    if (!usable) {
        file.Close();
        folder.Remove(part);
        folder.Remove(noteName);
        note.reset();
        hasher.emplace(KindOfDigest(entry.hash));
        return 0;
    }
    return size;
}

// True for an answer that refuses the range a resumed download asked for: 416, or a part that
// does not start where it was asked to. The kept part cannot be finished from this server.
bool RefusesTheRange(const HttpError& error) { return error.status == 416 || error.status == 206; }

// The folder of the entry, kept open by the thread for the next file of the same folder: a
// worker that fetches a folder's files one after another opens it once.
BeneathFolder& ThreadFolderOf(const Entry& entry) {
    thread_local std::string place;
    thread_local BeneathFolder folder;
    std::string wanted = (GameFolder / Path(PlaceOf(entry)).parent_path()).string();
    if (wanted != place || !folder.StillThere()) {
        folder = OpenFolderOf(entry);
        place = std::move(wanted);
    }
    return folder;
}

// The whole file from one source, resuming a kept part; gives false when the source refused the
// range, once the part and its note are gone, so that the file can start over.
bool FetchWhole(const Entry& entry, const TransferAttempt& attempt) {
    BeneathFolder& folder = ThreadFolderOf(entry);
    const std::string target = FileNameOf(entry);
    const std::string temporary = target + ".part";
    const std::string noteName = temporary + ".tmp";
    const std::string source = ToUtf8(attempt.source);
    std::optional<Hasher> hasher(std::in_place, KindOfDigest(entry.hash));
    std::optional<PartNote> note;
    const bool resumable = entry.size >= ResumeThreshold;
    // A small file is written in one go once all of it arrived, not in the pieces the network
    // hands over.
    thread_local std::string body;
    const bool gathered = entry.size <= GatheredFileLimit;
    body.clear();
    int64_t received = 0;  // in the part, kept bytes included; all of them are in the progress
    bool keep = resumable; // the part is worth keeping if this attempt fails
    int64_t kept = 0;
    const auto dropPart = [&] {
        folder.Remove(temporary);
        folder.Remove(noteName);
    };
    try {
        File file;
        kept = resumable ? TakeKeptPart(folder, temporary, noteName, entry, hasher, note, file) : 0;
        if (kept == 0) file = folder.CreateFile(temporary);
        if (!file.IsOpen()) throw CannotWrite(entry.path, LastFileFault());
        received = kept;
        Progress.doneBytes.fetch_add(kept, std::memory_order_relaxed);
        bool writeFailed = false;
        FileFault writeFault = FileFault::Other;
        bool started = false;
        HttpHead head;
        // Only the same source's validator means anything: another server's is another file's.
        const std::string ifRange = !note || note->source != source ? std::string()
                                    : !note->etag.empty()          ? note->etag
                                                                   : note->lastModified;
        const auto begin = [&] {
            started = true;
            if (kept > 0 && head.status != 206) {
                // The whole file again: the server ignored the range, or its file changed.
                file = folder.CreateFile(temporary);
                if (!file.IsOpen()) {
                    writeFailed = true;
                    writeFault = LastFileFault();
                    return false;
                }
                hasher.emplace(KindOfDigest(entry.hash));
                Progress.doneBytes.fetch_sub(received, std::memory_order_relaxed);
                received = 0;
            }
            if (resumable) {
                const std::string text = NoteText({entry.hash, source, head.etag, head.lastModified});
                File noteFile = folder.CreateFile(noteName);
                if (!noteFile.IsOpen() || !noteFile.WriteAll(text.data(), text.size()) || !noteFile.Close()) {
                    folder.Remove(noteName);
                }
            }
            return true;
        };
        // Never more than the index lists: a longer body could only fail its digest, after it
        // had filled the disk.
        const std::string served = "/content/" + entry.path;
        const HttpGetOptions options = {.limit = static_cast<uint64_t>(entry.size),
                                         .stop = &StopRequested,
                                         .from = kept > 0 ? kept : -1,
                                         .ifRange = ifRange,
                                         .head = &head,
                                         .stallMs = attempt.stallMs,
                                         .keepsUp = attempt.keepsUp,
                                         .shownAs = served};
        HttpGetStream(
            attempt.source, attempt.byDigest ? ObjectPath(entry.hash) : served,
            [&](const char* data, size_t size) {
                if (!started && !begin()) return false;
                if (gathered) {
                    body.append(data, size);
                } else if (!file.WriteAll(data, size)) {
                    writeFailed = true;
                    writeFault = LastFileFault();
                    return false;
                }
                hasher->Update(data, size);
                received += static_cast<int64_t>(size);
                Progress.doneBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
                return !StopRequested.load(std::memory_order_relaxed);
            },
            options);
        if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
        // A close that fails may have lost the last write (a full disk, a network file system).
        if (writeFailed) throw CannotWrite(entry.path, writeFault);
        if (!file.WriteAll(body.data(), body.size()) || !file.Close()) {
            throw CannotWrite(entry.path, LastFileFault());
        }
        keep = false;
        if (hasher->FinishHex() != entry.hash) throw ChecksumMismatch(entry.path);
        if (!MoveIntoPlace(folder, temporary, target)) throw CannotReplace(entry.path);
        if (resumable) folder.Remove(noteName);
    } catch (const HttpError& error) {
        Progress.doneBytes.fetch_sub(received, std::memory_order_relaxed);
        const bool refused = kept > 0 && RefusesTheRange(error);
        if (refused || !keep || received < ResumeThreshold) dropPart();
        if (refused) return false;
        throw;
    } catch (const Cancelled&) {
        // Stopped, maybe while the kept part was being hashed: whatever is there stays.
        Progress.doneBytes.fetch_sub(received, std::memory_order_relaxed);
        if (!keep) dropPart();
        throw;
    } catch (...) {
        Progress.doneBytes.fetch_sub(received, std::memory_order_relaxed);
        if (!keep || received < ResumeThreshold) dropPart();
        throw;
    }
    return true;
}

}  // namespace

void Fetch(const Entry& entry, const TransferAttempt& attempt) {
    if (PatchByChunks(entry, attempt)) return;
    // Started over without the part, the file is asked for whole, which no server refuses so.
    if (!FetchWhole(entry, attempt)) FetchWhole(entry, attempt);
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
