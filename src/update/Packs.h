// First-time install from packs: many missing files streamed as a few large packs from the mirror
// and split into the game folder while they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/Utf.h"
#include "services/Hashing.h"
#include "update/Index.h"
#include "update/InstallRecord.h"
#include "update/Release.h"

namespace launcher {

inline constexpr std::string_view PackListMagic = "#ZE-PACKS 1";
inline constexpr std::string_view PackMagic = "#ZE-PACK 1";
inline constexpr uint64_t PackListLimit = 1048576;
// The most header text (the magic line and the file lines, each ending with LF) a pack may have.
inline constexpr size_t PackHeaderLimit = 4194304;
inline constexpr unsigned PackThreadCount = 4;

// One pack named in "/content/packs/packs.txt".
struct PackInfo {
    std::string name;
    int64_t size = 0;  // the most its download may bring; also the free-space test and progress
    std::string digest;  // SHA-256 of the whole pack, as the list gives it (unchecked)
};

// Reads the pack list: its first line must begin with "#ZE-PACKS 1"; a line that is empty, lacks
// either TAB, contains "/" or has a negative size is skipped. Throws std::runtime_error for a
// wrong first line, and std::invalid_argument or std::out_of_range for a size that is not a
// number.
std::vector<PackInfo> ParsePackList(std::string_view text);

// What a run still needs of one file: the index's digest and size.
struct WantedFile {
    std::string hash;
    int64_t size = 0;
};

// Path to what the run still needs of that file.
using PackWanted = std::map<std::string, WantedFile>;

// Path to digest: the files one attempt delivered.
using PackDigests = std::map<std::string, std::string>;

// The files of one install that are being or have been extracted, by their place in the game
// folder. Two packs listing the same file, or a second attempt at a pack, must never write the
// same ".part" at once, and a file already delivered need not be written again.
class PackClaims {
public:
    // True when nobody holds the place yet; the caller holds it from then on.
    bool Claim(const std::string& place);
    void Release(const std::string& place);

private:
    std::mutex lock_;
    std::set<std::string> held_;
};

// Splits one pack, fed in pieces of any size as it arrives, into the game folder: every file
// that `wanted` names with the same digest and size is written to "<target>.part" while it
// streams, verified, moved into place and added to `results`; every other file is skipped
// unwritten, so a header cannot make a file larger than its index lists. "config.ini" and
// "launcher.ini" at the top are never written.
class PackReader {
public:
    // `claims`, when given, is shared by every reader of one install.
    PackReader(const PackWanted& wanted, PackDigests& results, PackClaims* claims = nullptr);
    // A file still being written is closed and its ".part" deleted.
    ~PackReader();
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    // Takes the next piece; pieces after a failure are ignored. Throws std::runtime_error
    // "not a pack", "bad pack entry", "bad pack entry " + path, "checksum " + path,
    // "cannot write " + path or "cannot replace " + path, or std::invalid_argument /
    // std::out_of_range for a size that is not a number.
    void Feed(const char* data, size_t size);

    bool InHeader() const { return inHeader_; }
    // The header's files, and how many of them have all their bytes.
    size_t FileCount() const { return files_.size(); }
    size_t CompletedCount() const { return current_; }
    // The header and every file it lists have arrived.
    bool Complete() const { return !inHeader_ && current_ >= files_.size(); }

    // Where in the pack the next file this reader would write begins (the pack's end when there
    // is none), once the header is read and while no file is being written; empty otherwise. The bytes
    // up to there can be skipped by asking for the rest of the pack from there.
    std::optional<int64_t> NextWantedOffset() const;
    // Bytes of the pack taken so far, skipped ones included.
    int64_t Position() const { return position_; }
    // Goes on as though every byte up to `offset`, a value NextWantedOffset gave, had been fed.
    void SkipTo(int64_t offset);

private:
    void ParseHeader(std::string_view text);
    // Starts the current file, and completes at once every empty one from there on.
    void OpenNext();
    void Body(const char* data, size_t size);
    // Verifies and moves the current file into place when it is extracted, then moves on.
    void CompleteCurrent();
    // Closes and deletes a file being written and gives its place back.
    void Abandon();
    // Whether the file would be written: the index wants it with this digest and size.
    bool Wanted(const Entry& file) const;

    const PackWanted& wanted_;
    PackDigests& results_;
    PackClaims* claims_;
    bool inHeader_ = true;
    bool failed_ = false;
    std::string header_;
    std::vector<Entry> files_;
    std::vector<int64_t> offsets_;  // where each file begins in the pack, then where the last ends
    int64_t position_ = 0;
    size_t current_ = 0;
    int64_t remaining_ = 0;
    bool extracting_ = false;
    BeneathFolder folder_;     // the folder of the file being written, opened beneath the game's
    std::string folderPlace_;  // its place in the game folder
    std::string target_;       // the file's name in that folder
    std::string temporary_;    // and the name it is written under
    std::string place_;        // the claimed place of the file being written
    File output_;
    std::optional<Hasher> hasher_;
    bool gathering_ = false;  // the file is small: its bytes wait in gathered_ until it is whole
    std::string gathered_;
};

// Installs what it can of `downloadList` from the mirrors' packs that ".packs-done" does not
// name, on 4 threads with the update's retries over the mirrors and then `base` (may be empty;
// the pack list from the first mirror that gives one), and records every file it verified. An
// attempt that brings more than the pack list's size for its pack fails. Files it does not
// deliver, a pack that failed on every source included, are left to the single-file downloads; a
// missing or unreadable pack list delivers nothing. Throws Cancelled or the free-space error. With
// a signed `release`, only a pack list it names is used, and that list must match its listing
// (else std::runtime_error).
void InstallFromPacks(const std::vector<Entry>& downloadList, InstallRecord& record, WideView base,
                      const std::vector<WideString>& mirrors, const Release* release = nullptr);

}  // namespace launcher
