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
// does not start where it was asked to or claims a length the file cannot have. The kept part
// cannot be finished from this server.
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

// A small file's body, gathered on each thread in a buffer that stays for its next file.
std::string& GatheredBody() {
    thread_local std::string body;
    return body;
}

// One download of the whole file from one source: the request's state in one object, and its
// steps in order. Open takes a kept part (or starts an empty one), Begin meets the answer's head,
// Take writes and hashes each piece of the body, Finish checks the digest and moves the file into
// place; Abandon takes the attempt's bytes back out of the progress and keeps the part only when
// it is worth it.
class WholeDownload {
public:
    WholeDownload(const Entry& entry, const TransferAttempt& attempt)
        : entry_(entry),
          attempt_(attempt),
          folder_(ThreadFolderOf(entry)),
          target_(FileNameOf(entry)),
          temporary_(target_ + ".part"),
          noteName_(temporary_ + ".tmp"),
          source_(ToUtf8(attempt.source)),
          hasher_(std::in_place, KindOfDigest(entry.hash)),
          resumable_(entry.size >= ResumeThreshold),
          // A small file is written in one go once all of it arrived, not in the pieces the
          // network hands over.
          gathered_(entry.size <= GatheredFileLimit),
          keep_(resumable_),
          body_(GatheredBody()) {
        body_.clear();
    }

    // Gives false when the source refused the range, once the part and its note are gone, so that
    // the file can start over.
    bool Run() {
        try {
            Open();
            Request();
            Finish();
        } catch (const HttpError& error) {
            const bool refused = kept_ > 0 && RefusesTheRange(error);
            Abandon(refused || received_ < ResumeThreshold);
            if (refused) return false;
            throw;
        } catch (const Cancelled&) {
            // Stopped, maybe while the kept part was being hashed: whatever is there stays.
            Abandon(false);
            throw;
        } catch (...) {
            Abandon(received_ < ResumeThreshold);
            throw;
        }
        return true;
    }

private:
    void Open() {
        kept_ = resumable_ ? TakeKeptPart(folder_, temporary_, noteName_, entry_, hasher_, note_, file_) : 0;
        if (kept_ == 0) file_ = folder_.CreateFile(temporary_);
        if (!file_.IsOpen()) throw CannotWrite(entry_.path, LastFileFault());
        received_ = kept_;
        Progress.doneBytes.fetch_add(kept_, std::memory_order_relaxed);
        Progress.keptBytes.fetch_add(kept_, std::memory_order_relaxed);
        keptShown_ = kept_;
    }

    void Request() {
        // Only the same source's validator means anything: another server's is another file's.
        const std::string ifRange = !note_ || note_->source != source_ ? std::string()
                                    : !note_->etag.empty()           ? note_->etag
                                                                     : note_->lastModified;
        // Never more than the index lists: a longer body could only fail its digest, after it
        // had filled the disk.
        const std::string served = "/content/" + entry_.path;
        const HttpGetOptions options = {.limit = static_cast<uint64_t>(entry_.size),
                                        .stop = &StopRequested,
                                        .from = kept_ > 0 ? kept_ : -1,
                                        .size = entry_.size,
                                        .ifRange = ifRange,
                                        .head = &head_,
                                        .stallMs = attempt_.stallMs,
                                        .keepsUp = attempt_.keepsUp,
                                        .shownAs = entry_.path};
        HttpGetStream(attempt_.source, attempt_.byDigest ? ObjectPath(entry_.hash) : served,
                      [this](const char* data, size_t size) { return Take(data, size); }, options);
        if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
        if (writeFailed_) throw CannotWrite(entry_.path, writeFault_);
    }

    // The answer's head arrived: a part the answer does not continue is started over, and the
    // note says what the part is for.
    bool Begin() {
        started_ = true;
        if (kept_ > 0 && head_.status != 206) {
            // The whole file again: the server ignored the range, or its file changed.
            file_ = folder_.CreateFile(temporary_);
            if (!file_.IsOpen()) return WriteFailed();
            hasher_.emplace(KindOfDigest(entry_.hash));
            Progress.doneBytes.fetch_sub(received_, std::memory_order_relaxed);
            Progress.keptBytes.fetch_sub(keptShown_, std::memory_order_relaxed);
            received_ = keptShown_ = 0;
        }
        if (resumable_) {
            const std::string text = NoteText({entry_.hash, source_, head_.etag, head_.lastModified});
            File noteFile = folder_.CreateFile(noteName_);
            if (!noteFile.IsOpen() || !noteFile.WriteAll(text.data(), text.size()) || !noteFile.Close()) {
                folder_.Remove(noteName_);
            }
        }
        return true;
    }

    // One piece of the body; false ends the transfer.
    bool Take(const char* data, size_t size) {
        if (!started_ && !Begin()) return false;
        if (gathered_) {
            body_.append(data, size);
        } else if (!file_.WriteAll(data, size)) {
            return WriteFailed();
        }
        hasher_->Update(data, size);
        received_ += static_cast<int64_t>(size);
        Progress.doneBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
        Progress.receivedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
        return !StopRequested.load(std::memory_order_relaxed);
    }

    // Remembers why the part could not be written, for Request to throw once the transfer ended.
    bool WriteFailed() {
        writeFailed_ = true;
        writeFault_ = LastFileFault();
        return false;
    }

    void Finish() {
        // A close that fails may have lost the last write (a full disk, a network file system).
        if (!file_.WriteAll(body_.data(), body_.size()) || !file_.Close()) {
            throw CannotWrite(entry_.path, LastFileFault());
        }
        keep_ = false;
        if (hasher_->FinishHex() != entry_.hash) throw ChecksumMismatch(entry_.path);
        if (!MoveIntoPlace(folder_, temporary_, target_)) throw CannotReplace(entry_.path);
        if (resumable_) folder_.Remove(noteName_);
    }

    // The attempt failed: its bytes leave the progress, and the part goes unless it is to be kept
    // and `drop` does not say otherwise.
    void Abandon(bool drop) {
        file_ = File();
        Progress.doneBytes.fetch_sub(received_, std::memory_order_relaxed);
        Progress.keptBytes.fetch_sub(keptShown_, std::memory_order_relaxed);
        if (!keep_ || drop) {
            folder_.Remove(temporary_);
            folder_.Remove(noteName_);
        }
    }

    const Entry& entry_;
    const TransferAttempt& attempt_;
    BeneathFolder& folder_;
    const std::string target_, temporary_, noteName_;
    const std::string source_;
    std::optional<Hasher> hasher_;
    std::optional<PartNote> note_;  // of the kept part, when one was taken
    const bool resumable_;
    const bool gathered_;
    bool keep_;                 // the part is worth keeping if this attempt fails
    std::string& body_;         // a gathered file's bytes
    File file_;                 // the part
    HttpHead head_;
    bool started_ = false;      // the body's first piece arrived
    bool writeFailed_ = false;
    FileFault writeFault_ = FileFault::Other;
    int64_t kept_ = 0;          // bytes of the kept part taken
    int64_t received_ = 0;      // in the part, kept bytes included; all of them are in the progress
    int64_t keptShown_ = 0;     // the kept bytes in Progress.keptBytes
};

}  // namespace

void Fetch(const Entry& entry, const TransferAttempt& attempt) {
    if (PatchByChunks(entry, attempt)) return;
    // Started over without the part, the file is asked for whole, which no server refuses so.
    if (!WholeDownload(entry, attempt).Run()) WholeDownload(entry, attempt).Run();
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
