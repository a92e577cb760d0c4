// The progress line of ze-update: phase, percent, bytes, files, speed and time left.
#pragma once

#include <cstdint>
#include <string>

#include "update/Progress.h"

namespace launcher::cli {

// One reading of the progress counters, with the step it shows and the speed over the last few
// seconds: of the bytes received (never those kept from an earlier run), or while files are
// checked, of the bytes hashed.
struct ProgressSnapshot : ProgressCounters {
    ProgressStep step;
    double speed = 0;
};

ProgressSnapshot ReadProgress();

// A bar of `barWidth` cells (none when 0) and the figures; UTF-8.
std::string FormatProgress(const ProgressSnapshot& progress, int barWidth);

}  // namespace launcher::cli
