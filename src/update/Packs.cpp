#include "update/Packs.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "services/Errors.h"
#include "platform/Lines.h"
#include "services/GameFolder.h"
#include "services/HttpClient.h"
#include "services/SmallFiles.h"
#include "update/Attempts.h"
#include "update/Fetch.h"
#include "update/Pools.h"
#include "update/Progress.h"

namespace launcher {

namespace {

void AppendPackDone(const std::string& name) {
    // A list that cannot be written only means the pack is fetched again by a later run.
    BeneathFolder folder = BeneathFolder::Open(GameFolder, {}, false);
    File file = folder.AppendFile(".packs-done");
    const std::string line = name + "\n";
    if (file.IsOpen()) file.WriteAll(line.data(), line.size());
}

// What the pack workers of one InstallFromPacks call share.
struct PackInstall {
    std::vector<PackInfo> packs;
    const PackWanted* wanted = nullptr;
    TransferSources* sources = nullptr;
    PackClaims claims;
    std::mutex lock;  // guards the record and the list of packs done
    InstallRecord* record = nullptr;
};

// A run of unwanted files shorter than this is read through rather than skipped with a request.
constexpr int64_t SkipThreshold = 1048576;

// One attempt at one pack; throws unless every file the header lists arrived. Runs of files the
// install does not want (those a killed run already placed) are skipped by asking for the rest
// of the pack from the next wanted file. What the attempt delivered is merged into the record
// either way, and a failed attempt's bytes leave the progress.
void InstallPackOnce(PackInstall& install, const PackInfo& pack, const TransferAttempt& attempt) {
    PackDigests results;
    int64_t counted = 0;  // added to the progress by this attempt, skipped bytes included
    const auto count = [&counted](int64_t bytes) {
        counted += bytes;
        Progress.doneBytes.fetch_add(bytes, std::memory_order_relaxed);
    };
    const auto merge = [&](bool succeeded) {
        std::lock_guard guard(install.lock);
        for (const auto& [path, digest] : results) (*install.record)[path] = digest;
        if (!succeeded) Progress.doneBytes.fetch_sub(counted, std::memory_order_relaxed);
    };
    try {
        PackReader reader(*install.wanted, results, &install.claims);
        int64_t from = 0;
        for (;;) {
            int64_t jump = -1;
            int64_t unasked = 0;  // bytes before `from` of a server that sent the whole pack
            bool started = false;
            HttpHead head;
            // No pack is read past the size the pack list gives it.
            const std::string served = "/content/packs/" + pack.name;
            const HttpGetOptions options = {.limit = static_cast<uint64_t>(pack.size),
                                            .stop = &StopRequested,
                                            .from = from > 0 ? from : -1,
                                            .size = pack.size,
                                            .head = &head,
                                            .stallMs = attempt.stallMs,
                                            .keepsUp = attempt.keepsUp,
                                            .shownAs = pack.name};
            HttpGetStream(
                attempt.source, attempt.byDigest ? ObjectPath(pack.digest) : served,
                [&](const char* data, size_t size) {
                    if (!started) {
                        started = true;
                        if (from > 0 && head.status != 206) unasked = from;
                    }
                    const size_t passed = static_cast<size_t>(std::min<int64_t>(unasked, static_cast<int64_t>(size)));
                    unasked -= static_cast<int64_t>(passed);
                    reader.Feed(data + passed, size - passed);
                    count(static_cast<int64_t>(size - passed));
                    Progress.receivedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
                    const std::optional<int64_t> next = reader.NextWantedOffset();
                    if (next && *next - reader.Position() >= SkipThreshold && *next <= pack.size) {
                        jump = *next;
                        return false;
                    }
                    return !Stopping();
                },
                options);
            if (Stopping()) throw Cancelled();
            if (jump < 0) break;
            count(jump - reader.Position());
            reader.SkipTo(jump);
            from = jump;
            if (reader.Complete()) break;
        }
        if (!reader.Complete()) throw ShownError({u"pack cut short", u"gói dữ liệu bị cắt ngang"});
    } catch (...) {
        // The reader is gone, and with it any half-written ".part".
        merge(false);
        throw;
    }
    merge(true);
}

void InstallPack(PackInstall& install, size_t i) {
    const PackInfo& pack = install.packs[i];
    try {
        WithRetries(*install.sources, pack.size,
                    [&](const TransferAttempt& attempt) { InstallPackOnce(install, pack, attempt); });
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // A pack no source delivers whole (a broken copy on every mirror, say) leaves the files
        // it did not deliver to the downloads one by one, each checked on every source in turn.
        return;
    }
    std::lock_guard guard(install.lock);
    SaveInstallRecord(*install.record);
    AppendPackDone(pack.name);
    Progress.doneCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::vector<PackInfo> ParsePackList(std::string_view text) {
    std::vector<PackInfo> packs;
    bool first = true;
    ForEachLine(text, [&](std::string_view line) {
        if (first) {
            first = false;
            if (line.size() < PackListMagic.size() ||
                line.compare(0, PackListMagic.size(), PackListMagic) != 0) {
                throw std::runtime_error("not a pack list");
            }
            return;
        }
        const size_t tab1 = line.find('\t');
        if (tab1 == std::string_view::npos || tab1 + 1 >= line.size()) return;
        const size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || line.find('/') != std::string_view::npos) return;
        PackInfo pack;
        pack.size = ParseEntrySize(line.substr(tab1 + 1, tab2 - tab1 - 1));
        if (pack.size < 0) return;
        pack.name = line.substr(0, tab1);
        pack.digest = line.substr(tab2 + 1);
        packs.push_back(std::move(pack));
    });
    if (first) throw std::runtime_error("not a pack list");
    return packs;
}

bool PackClaims::Claim(const std::string& place) {
    std::lock_guard guard(lock_);
    return held_.insert(place).second;
}

void PackClaims::Release(const std::string& place) {
    std::lock_guard guard(lock_);
    held_.erase(place);
}

PackReader::PackReader(const PackWanted& wanted, PackDigests& results, PackClaims* claims)
    : wanted_(wanted), results_(results), claims_(claims) {}

PackReader::~PackReader() { Abandon(); }

void PackReader::Feed(const char* data, size_t size) {
    if (failed_ || size == 0) return;
    position_ += static_cast<int64_t>(size);
    try {
        if (!inHeader_) {
            Body(data, size);
            return;
        }
        // Two LF bytes in a row end the header; they may straddle the previous piece.
        const size_t from = header_.empty() ? 0 : header_.size() - 1;
        header_.append(data, size);
        const size_t end = header_.find("\n\n", from);
        if (end == std::string::npos) {
            if (header_.size() > PackHeaderLimit) throw std::runtime_error("not a pack");
            return;
        }
        // The limit holds however the pieces fell, not only when the end came in a later piece.
        if (end + 1 > PackHeaderLimit) throw std::runtime_error("not a pack");
        const std::string body = header_.substr(end + 2);
        header_.resize(end + 1);
        ParseHeader(header_);
        // Sizes that add up past any pack saturate: no offset of a lying header is ever reached.
        offsets_.assign(1, static_cast<int64_t>(end + 2));
        for (const Entry& file : files_) offsets_.push_back(AddSize(offsets_.back(), file.size));
        std::string().swap(header_);
        inHeader_ = false;
        OpenNext();
        Body(body.data(), body.size());
    } catch (...) {
        failed_ = true;
        Abandon();
        throw;
    }
}

void PackReader::ParseHeader(std::string_view text) {
    bool first = true;
    ForEachLine(text, [&](std::string_view line) {
        if (first) {
            first = false;
            if (line.size() < PackMagic.size() || line.compare(0, PackMagic.size(), PackMagic) != 0) {
                throw std::runtime_error("not a pack");
            }
            return;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return;
        const size_t tab1 = line.find('\t');
        if (tab1 == std::string_view::npos) throw std::runtime_error("bad pack entry");
        const size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) throw std::runtime_error("bad pack entry");
        Entry file;
        file.size = ParseEntrySize(line.substr(tab1 + 1, tab2 - tab1 - 1));
        file.path = line.substr(0, tab1);
        if (file.size < 0 || !IsSafeEntryPath(file.path)) {
            throw std::runtime_error("bad pack entry " + file.path);
        }
        file.hash = line.substr(tab2 + 1);
        files_.push_back(std::move(file));
    });
    if (first) throw std::runtime_error("not a pack");
}

bool PackReader::Wanted(const Entry& file) const {
    const auto want = wanted_.find(file.path);
    // A file of another size than the index's is another file, or a lie: it is left to the
    // single downloads, which the index's size bounds.
    return want != wanted_.end() && want->second.hash == file.hash && want->second.size == file.size &&
           !IsUserSettingsFile(file);
}

std::optional<int64_t> PackReader::NextWantedOffset() const {
    // The file being read, if it is not written, may be left half-way.
    if (inHeader_ || failed_ || extracting_) return std::nullopt;
    size_t next = current_;
    while (next < files_.size() && !Wanted(files_[next])) ++next;
    return offsets_[next];
}

void PackReader::SkipTo(int64_t offset) {
    while (current_ < files_.size() && offsets_[current_] < offset) ++current_;
    position_ = offset;
    OpenNext();
}

void PackReader::OpenNext() {
    // A loop rather than recursion: a pack may list any number of empty files in a row.
    while (current_ < files_.size()) {
        const Entry& file = files_[current_];
        remaining_ = file.size;
        if (Wanted(file)) {
            std::string place = PlaceOf(file);
            if (!claims_ || claims_->Claim(place)) {
                place_ = std::move(place);
                extracting_ = true;
                const std::string folder = Path(place_).parent_path().string();
                if (!folder_.IsOpen() || folder != folderPlace_) {
                    // A pack of one folder opens it once.
                    folder_ = OpenFolderOf(file);
                    folderPlace_ = folder;
                }
                target_ = FileNameOf(file);
                temporary_ = target_ + ".part";
                output_ = folder_.CreateFile(temporary_);
                if (!output_.IsOpen()) throw CannotWrite(file.path, LastFileFault());
                hasher_.emplace(KindOfDigest(file.hash));
                gathering_ = file.size <= GatheredFileLimit;
                gathered_.clear();
            }
        }
        if (remaining_ > 0) return;
        CompleteCurrent();
    }
}

void PackReader::Body(const char* data, size_t size) {
    while (size > 0 && current_ < files_.size()) {
        const size_t take =
            static_cast<uint64_t>(remaining_) < size ? static_cast<size_t>(remaining_) : size;
        if (extracting_) {
            if (gathering_) {
                gathered_.append(data, take);
            } else if (!output_.WriteAll(data, take)) {
                throw CannotWrite(files_[current_].path, LastFileFault());
            }
            hasher_->Update(data, take);
        }
        remaining_ -= static_cast<int64_t>(take);
        data += take;
        size -= take;
        if (remaining_ == 0) {
            CompleteCurrent();
            OpenNext();
        }
    }
}

void PackReader::CompleteCurrent() {
    if (extracting_) {
        const Entry& file = files_[current_];
        // A close that fails may have lost the last write.
        if ((gathering_ && !output_.WriteAll(gathered_.data(), gathered_.size())) || !output_.Close()) {
            throw CannotWrite(file.path, LastFileFault());
        }
        const std::string digest = hasher_->FinishHex();
        hasher_.reset();
        if (digest != file.hash) throw ChecksumMismatch(file.path);
        if (!MoveIntoPlace(folder_, temporary_, target_)) throw CannotReplace(file.path);
        results_[file.path] = file.hash;
        // The place stays claimed: the file is delivered.
        extracting_ = false;
        place_.clear();
    }
    ++current_;
}

void PackReader::Abandon() {
    if (!extracting_) return;
    extracting_ = false;
    output_.Close();
    folder_.Remove(temporary_);
    hasher_.reset();
    if (claims_) claims_->Release(place_);
    place_.clear();
}

namespace {

// The pack list of the first mirror that gives one; empty when none does. With a signed
// `release`, only a list it names is used, and one that differs from it is tampered with, not
// absent: that throws.
std::vector<PackInfo> ReadPackList(const std::vector<WideString>& mirrors, const Release* release) {
    const ListedFile* signedList = release ? release->Find(PackListPath) : nullptr;
    if (release && !signedList) return {};
    for (const WideString& mirror : mirrors) {
        std::string text;
        try {
            text = signedList ? FetchListedText(mirror, *release, PackListPath, *signedList)
                              : HttpGetText(mirror, PackListPath, PackListLimit, {.stop = &StopRequested});
        } catch (const Cancelled&) {
            throw;
        } catch (const HttpError&) {
            continue;  // this mirror cannot give it; the next may
        } catch (const std::exception&) {
            if (signedList) throw;
            continue;
        }
        try {
            return ParsePackList(text);
        } catch (const std::exception&) {
            // No usable pack list: every file is downloaded on its own.
            return {};
        }
    }
    return {};
}

}  // namespace

void InstallFromPacks(const std::vector<Entry>& downloadList, InstallRecord& record, WideView base,
                      const std::vector<WideString>& mirrors, const Release* release) {
    std::vector<PackInfo> listed = ReadPackList(mirrors, release);
    // One line per pack of the list: never longer than the list may be.
    std::unordered_set<std::string> done;
    ForEachLineIn(ReadStateFile(GameFolder, ".packs-done", PackListLimit).value_or(""),
                  [&done](std::string_view line) { done.emplace(line); });

    PackInstall install;
    int64_t total = 0;
    for (PackInfo& pack : listed) {
        if (done.count(pack.name)) continue;
        // Served by digest, a pack is fetched by the one its list gives.
        if (release && release->byDigest && !IsSha256Digest(pack.digest)) continue;
        total = AddSize(total, pack.size);
        install.packs.push_back(std::move(pack));
    }
    if (install.packs.empty()) return;
    EnsureFreeSpace(total);

    PackWanted wanted;
    for (const Entry& entry : downloadList) {
        wanted.emplace(entry.path, WantedFile{entry.hash, entry.size});
    }
    install.wanted = &wanted;
    TransferSources sources(base, mirrors, release);
    install.sources = &sources;
    install.record = &record;
    ProgressBegin(ProgressPhase::Downloading, total, static_cast<int32_t>(install.packs.size()), true);

    RunUpdatePool(install.packs.size(), PackThreadCount,
                  [&install](size_t i) { InstallPack(install, i); },
                  [&record] { SaveInstallRecord(record); });
}

}  // namespace launcher
