#include "update/UpdateRun.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <thread>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/HttpClient.h"
#include "services/WorkerPool.h"
#include "update/Delta.h"
#include "update/Index.h"
#include "update/InstallRecord.h"
#include "update/Packs.h"
#include "update/Pools.h"
#include "update/Progress.h"
#include "update/Release.h"
#include "update/SelfUpdate.h"
#include "update/Trust.h"
#include "update/Withdrawn.h"

namespace launcher {

namespace {

void ThrowIfStopped() {
    if (StopRequested.load(std::memory_order_relaxed)) throw Cancelled();
}

// Sorts the work list into files to hash and files to download; trusted files are left alone.
// Gives how many of the game's files, those from `firstGame` on, were on the disk at all.
size_t Classify(const std::vector<Entry>& work, size_t firstGame, const InstallRecord& record,
                bool repair, std::vector<Entry>& verifyList, std::vector<Entry>& downloadList) {
    // The files to look at, each once: the first entry of a file wins, so a launcher entry wins
    // over a game entry; "Data/a.bin" and "Data\\a.bin" are one file, which two download workers
    // must never write at once. Places are the entries' own paths, copied only when written with
    // backslashes.
    std::vector<std::pair<size_t, std::string_view>> files;
    files.reserve(work.size());
    std::deque<std::string> converted;
    {
        std::unordered_set<std::string_view> seen;
        seen.reserve(work.size());
        for (size_t i = 0; i < work.size(); ++i) {
            const Entry& entry = work[i];
            if (IsUserSettingsFile(entry)) continue;
            std::string_view place = entry.path;
            if (place.find('\\') != std::string_view::npos) place = converted.emplace_back(PlaceOf(entry));
            if (seen.insert(place).second) files.emplace_back(i, place);
        }
    }
    // Their sizes on several threads: the file system's lookups are what a no-op run waits for.
    std::vector<int64_t> sizes(files.size());
    constexpr size_t Block = 1024;
    RunPool((files.size() + Block - 1) / Block,
            {.threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()))}, [&](size_t block) {
                FileSizes lookup(GameFolder);
                for (size_t k = block * Block; k < std::min(files.size(), (block + 1) * Block); ++k) {
                    sizes[k] = lookup.Of(files[k].second);
                }
            });
    size_t present = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        const size_t i = files[k].first;
        const Entry& entry = work[i];
        const int64_t size = sizes[k];
        if (size >= 0 && i >= firstGame) ++present;
        if (size != entry.size) {
            downloadList.push_back(entry);
            continue;
        }
        if (repair) {
            verifyList.push_back(entry);
            continue;
        }
        const auto recorded = record.find(entry.path);
        if (recorded == record.end()) {
            verifyList.push_back(entry);
        } else if (recorded->second != entry.hash) {
            downloadList.push_back(entry);
        }
    }
    return present;
}

// The entries the record does not hold with their index digest.
std::vector<Entry> NotRecorded(const std::vector<Entry>& entries, const InstallRecord& record) {
    std::vector<Entry> left;
    for (const Entry& entry : entries) {
        const auto recorded = record.find(entry.path);
        if (recorded == record.end() || recorded->second != entry.hash) left.push_back(entry);
    }
    return left;
}

// The game index may not list the launcher's own program: only the launcher index, through the
// self-update, replaces it.
void DropOwnProgram(std::vector<Entry>& game) {
    const Path own = OwnExecutablePath();
    if (own.parent_path() != GameFolder) return;
    const std::string name = own.filename().string();
    std::erase_if(game, [&](const Entry& entry) { return PathMatchesName(entry, name); });
}

// The run itself; UpdateRun turns what fails after a stop into Cancelled.
UpdateResult RunSteps(WideView base, const UpdateOptions& options) {
    const bool repair = options.repair;
    UpdateResult result;
    ProgressBegin(ProgressPhase::Checking, 0, 0, false);
    ProgressPlan(-1, -1);
    // A repair mends an installed game; any other run before the first whole release installs it.
    const bool installing = !repair && !WholeReleaseInstalled();
    Progress.installing = installing;
    const std::optional<Release> signedRelease = ReadRelease(base, options.allowUnsigned);
    const Release* release = signedRelease ? &*signedRelease : nullptr;
    const std::vector<WideString> mirrors = ReadMirrors(base, release);
    TransferSources sources(base, mirrors, release);
    std::vector<Entry> work = ReadIndex(base, "windows-index.txt", ClientIndexMagic, true, release);
    ThrowIfStopped();
    InstallRecord record = LoadInstallRecord();
    if (options.selfUpdate && SelfUpdateStep(work, record, sources)) {
        if (release) KeepAcceptedRelease(release->number);
        result.outcome = UpdateOutcome::LauncherReplaced;
        return result;
    }
    std::vector<Entry> game =
        ReadIndex(base, "content-index.txt", ContentIndexMagic, false, release);
    DropOwnProgram(game);
    const size_t firstGame = work.size();
    if (work.empty()) {
        work = std::move(game);
    } else {
        work.insert(work.end(), std::make_move_iterator(game.begin()),
                    std::make_move_iterator(game.end()));
    }
    game = {};
    ThrowIfStopped();

    std::vector<Entry> verifyList, downloadList;
    const size_t present = Classify(work, firstGame, record, repair, verifyList, downloadList);
    const int64_t listedBytes = TotalSize(work);
    // What the release withdraws, unless an index still lists it.
    std::unordered_set<std::string> listed;
    if (release && !release->withdrawn.empty()) {
        for (const Entry& entry : work) listed.insert(PlaceOf(entry));
    }
    work = {};
    ProgressPlan(TotalSize(downloadList), static_cast<int32_t>(downloadList.size()));
    if (!verifyList.empty()) VerifyAll(verifyList, record, downloadList);
    if (repair) result.brokenCount = static_cast<int32_t>(downloadList.size());
    // Made before the packs, so that a first install keeps the chunk lists for its next patch; it
    // reads them only once the files are in place.
    std::optional<ChunkPatching> patching;
    // The packs carry the whole game: they pay only when most of it must come. An update of many
    // small files in a folder that holds the rest patches them one by one instead, where the
    // packs would bring every file they hold again.
    const bool byPacks = !mirrors.empty() && downloadList.size() > options.packThreshold &&
                         TotalSize(downloadList) >= listedBytes / 2;
    if (!downloadList.empty()) {
        patching.emplace(base, release, downloadList, repair ? nullptr : &record, present > 0);
        // The packs bring the files whole: lists fetched now would be for nothing, and the few
        // files left after them fetch their own.
        if (!byPacks) patching->PlanLists(downloadList);
    }
    const int64_t planned = patching ? patching->BytesToFetch(downloadList) : 0;
    ProgressPlan(planned, static_cast<int32_t>(downloadList.size()));
    if (options.planned) options.planned(planned, static_cast<int32_t>(downloadList.size()));
    // The first start's needs are counted once, before anything is written: the steps below
    // check the space for their own bytes only.
    if (!downloadList.empty() && options.firstStartBytes) {
        if (const int64_t more = options.firstStartBytes(); more > 0) {
            EnsureFreeSpace(AddSize(TotalSize(downloadList), more));
        }
    }
    if (byPacks) {
        InstallFromPacks(downloadList, record, base, mirrors, release);
        result.usedPacks = true;
        downloadList = NotRecorded(downloadList, record);
    }
    result.fetchedCount = static_cast<int32_t>(downloadList.size());
    // No whole release was installed, or nothing of the game was on the disk: the run installs
    // it, packs or not, also when it goes on with a first install that was stopped.
    result.freshInstall = (installing || present == 0) && (!downloadList.empty() || result.usedPacks);
    if (!downloadList.empty()) {
        DownloadAll(downloadList, record, sources);
        result.outcome = UpdateOutcome::Fetched;
    }
    if (patching) {
        patching->Finish();
        result.savedBytes = patching->SavedBytes();
    }
    if (release && !release->withdrawn.empty()) {
        const int removed = RemoveWithdrawn(*release, listed, record);
        if (removed > 0) {
            SaveInstallRecord(record);
            // A repair counts a withdrawn file it found as damage it mended.
            if (repair) result.brokenCount += removed;
        }
    }
    // The floor rose as soon as the release verified (update/Trust.cpp), so that a run cut short
    // is never followed by an older release; keeping it again once installed costs nothing.
    if (release) KeepAcceptedRelease(release->number);
    RecordWholeRelease();
    Progress.phase.exchange(ProgressPhase::Idle);
    if (const auto client = record.find("Main.exe"); client != record.end()) {
        result.clientHash = client->second;
    }
    return result;
}

}  // namespace

UpdateResult UpdateRun(WideView base, const UpdateOptions& options) {
    // The cap holds for the run; news and status requests after it go at full speed.
    struct RunCap {
        explicit RunCap(uint64_t bytesPerSecond) { SetHttpRateLimit(bytesPerSecond); }
        ~RunCap() { SetHttpRateLimit(0); }
    } cap(options.maxBytesPerSecond);
    try {
        return RunSteps(base, options);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Whatever failed while a stop was asked for, the player asked for the stop: a request
        // cut short is not the server's fault.
        ThrowIfStopped();
        throw;
    }
}

}  // namespace launcher
