// The progress line of ze-update: phase, percent, bytes, files, speed and time left.
#pragma once

#include <cstdint>
#include <string>

#include "update/Progress.h"

namespace launcher::cli {

// One reading of the progress counters, with the time since the phase began.
struct ProgressSnapshot : ProgressCounters {
    double elapsedSeconds = 0;
};

ProgressSnapshot ReadProgress();

// A bar of `barWidth` cells (none when 0) and the figures; UTF-8.
std::string FormatProgress(const ProgressSnapshot& progress, int barWidth);

}  // namespace launcher::cli
