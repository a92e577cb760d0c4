#include "ze-update/ProgressView.h"

#include <cstdio>

#include "platform/Files.h"
#include "services/Text.h"

namespace launcher::cli {

namespace {

const char* PhaseName(const ProgressSnapshot& p) {
    switch (p.phase) {
    case ProgressPhase::Verifying:
        return "verifying";
    case ProgressPhase::Downloading:
        return p.fromPacks ? "packs" : "downloading";
    default:
        return "checking";
    }
}

}  // namespace

ProgressSnapshot ReadProgress() {
    ProgressSnapshot p;
    static_cast<ProgressCounters&>(p) = ReadProgressCounters();
    p.elapsedSeconds = static_cast<double>(MonotonicNanoseconds() - p.startNs) / 1e9;
    return p;
}

std::string FormatProgress(const ProgressSnapshot& p, int barWidth) {
    std::string line = PhaseName(p);
    line.resize(12, ' ');
    // How much the run will fetch, as soon as the indexes are read: grown while files are checked.
    std::string planned;
    if (p.plannedCount >= 0 && p.plannedBytes >= 0 && p.phase != ProgressPhase::Downloading) {
        planned = "  to download: " + ToUtf8(FormatSize(p.plannedBytes)) + " in " + std::to_string(p.plannedCount) +
                  (p.plannedCount == 1 ? " file" : " files");
    }
    if (p.phase != ProgressPhase::Verifying && p.phase != ProgressPhase::Downloading) return line + planned;
    const double fraction =
        p.totalBytes > 0 ? std::min(1.0, std::max(0.0, double(p.doneBytes) / double(p.totalBytes)))
                         : (p.totalCount > 0 ? double(p.doneCount) / p.totalCount : 0.0);
    char text[200];
    std::snprintf(text, sizeof text, "%3d%% ", static_cast<int>(fraction * 100));
    line += text;
    if (barWidth > 0) {
        const int filled = static_cast<int>(fraction * barWidth);
        line += '[';
        line.append(filled, '#');
        line.append(barWidth - filled, '.');
        line += "] ";
    }
    const double speed = p.elapsedSeconds > 0.05 ? p.doneBytes / p.elapsedSeconds : 0;
    line += ToUtf8(FormatSize(p.doneBytes)) + " / " + ToUtf8(FormatSize(p.totalBytes));
    std::snprintf(text, sizeof text, "  %d/%d %s  %.1f MB/s", p.doneCount, p.totalCount,
                  p.fromPacks ? "packs" : "files", speed / 1048576.0);
    line += text;
    if (speed > 0 && p.totalBytes > p.doneBytes) {
        line += "  " + ToUtf8(FormatDuration(static_cast<int64_t>((p.totalBytes - p.doneBytes) / speed))) +
                " left";
    }
    return line + planned;
}

}  // namespace launcher::cli
