// One update or repair run: brings the game folder in line with the server's indexes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Utf.h"

namespace launcher {

// What a run did; a replaced launcher must restart, and the run stopped before the game files.
enum class UpdateOutcome : int32_t { NothingFetched = 0, Fetched = 1, LauncherReplaced = 2 };

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::NothingFetched;
    int32_t fetchedCount = 0;  // entries downloaded one by one
    int32_t brokenCount = 0;   // repair runs: files found missing, of the wrong size or digest
    bool usedPacks = false;    // the pack installer ran
    std::string clientHash;    // the recorded digest of "Main.exe" at the end, or empty
    bool freshInstall = false; // the run installed the game: no whole release was there before it
    int64_t savedBytes = 0;    // bytes of files patched by chunks that were not downloaded
};

// More missing files than this, with a mirror known, are installed from packs first.
inline constexpr size_t PackThreshold = 4000;

struct UpdateOptions {
    bool repair = false;      // hash every file whose size is right instead of trusting the record
    bool selfUpdate = false;  // replace the running launcher when the server lists another one
    // Use a server that has no signed release, as builds without trusted keys always do. A
    // release document that is there is checked all the same.
    bool allowUnsigned = false;
    size_t packThreshold = PackThreshold;
    // What the first start of the game will take on the game folder's disk beyond its files
    // (Wine's prefix): counted with the downloads by the free-space check. Asked, on the run's
    // thread, only when there is anything to download.
    std::function<int64_t()> firstStartBytes = {};
    // The most every transfer of the run together may take, in bytes per second; 0: no cap.
    uint64_t maxBytesPerSecond = 0;
    // Told, on the run's thread, how much the run will download once that is known: after the
    // indexes are read and the doubtful files hashed, before the first download.
    std::function<void(int64_t bytes, int32_t files)> planned = {};
};

// Throws Cancelled (for any failure once a stop was asked for), HttpError, std::runtime_error, std::invalid_argument or std::out_of_range.
// With trusted keys, nothing the server sends is used before its signed release vouches for it,
// and a failed check leaves the game folder as it was.
UpdateResult UpdateRun(WideView base, const UpdateOptions& options);

}  // namespace launcher
