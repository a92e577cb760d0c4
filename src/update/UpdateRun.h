// One update or repair run: brings the game folder in line with the server's indexes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Utf.h"

namespace launcher {

struct UpdateResult {
    int32_t outcome = 0;       // 0 nothing downloaded, 1 files downloaded, 2 launcher replaced
    int32_t fetchedCount = 0;  // entries downloaded one by one
    int32_t brokenCount = 0;   // repair runs: files found missing, of the wrong size or digest
    bool usedPacks = false;    // the pack installer ran
    std::string clientHash;    // the recorded digest of "Main.exe" at the end, or empty
};

// Throws Cancelled, HttpError, std::runtime_error, std::invalid_argument or std::out_of_range.
UpdateResult UpdateRun(WideView base, bool repair, bool selfUpdate);

// More missing files than this, with a mirror known, are installed from packs first.
inline constexpr size_t PackThreshold = 4000;

}  // namespace launcher
