// The progress line of ze-update: phase, percent, bytes, files, speed and time left.
#pragma once

#include <cstdint>
#include <string>

namespace launcher::cli {

// One reading of the progress counters.
struct ProgressSnapshot {
    int32_t phase = 0;
    bool fromPacks = false;
    int64_t doneBytes = 0, totalBytes = 0;
    int32_t doneCount = 0, totalCount = 0;
    double elapsedSeconds = 0;
};

ProgressSnapshot ReadProgress();

// A bar of `barWidth` cells (none when 0) and the figures; UTF-8.
std::string FormatProgress(const ProgressSnapshot& progress, int barWidth);

}  // namespace launcher::cli
