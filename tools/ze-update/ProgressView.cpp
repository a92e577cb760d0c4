/*
 * Turns the run's progress counters into one line of UTF-8 text. ReadProgress takes a reading and
 * derives the current step and the speed from it; FormatProgress then works from that snapshot and
 * reads no counters itself, so the figures on a line belong to the same reading.
 */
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
        // The step kind is tested before the source, so a run from packs still shows "changes" or
        // "assembling" during those steps.
        if (p.step.kind == ProgressStep::Kind::Changes) return "changes";
        if (p.step.kind == ProgressStep::Kind::Assembling) return "assembling";
        if (p.fromPacks) return "packs";
        return p.installing ? "installing" : "downloading";
    default:
        return "checking";
    }
}

}  // namespace

ProgressSnapshot ReadProgress() {
    // Kept between calls because a speed needs earlier readings; all callers share it.
    static SpeedMeter meter;
    ProgressSnapshot p;
    static_cast<ProgressCounters&>(p) = ReadProgressCounters();
    // Needs the counters copied in just above.
    p.step = StepOf(p);
    const bool hashing = p.phase == ProgressPhase::Verifying;
    p.speed = meter.Read(p.startNs, MonotonicNanoseconds(), hashing ? p.doneBytes : p.receivedBytes);
    return p;
}

std::string FormatProgress(const ProgressSnapshot& p, int barWidth) {
    std::string line = PhaseName(p);
    // The longest name, "downloading", has 11 letters, so the figures start in the same column in
    // every phase.
    line.resize(12, ' ');
    // How much the run will fetch, as soon as the indexes are read: grown while files are checked.
    std::string planned;
    if (p.plannedCount >= 0 && p.plannedBytes >= 0 && p.phase != ProgressPhase::Downloading) {
        planned = "  to download: " + ToUtf8(FormatSize(p.plannedBytes)) + " in " +
                  ToUtf8(CountOf(p.plannedCount, u"file", u"files", u"file"));
    }
    if (p.phase != ProgressPhase::Verifying && p.phase != ProgressPhase::Downloading) return line + planned;
    const ProgressStep& step = p.step;
    // Without a byte total the share of finished files is used, or 0 when there are no files
    // either.
    const double fraction =
        step.total > 0 ? std::min(1.0, std::max(0.0, double(step.done) / double(step.total)))
                       : (p.totalCount > 0 ? double(p.doneCount) / p.totalCount : 0.0);
    char text[200];
    std::snprintf(text, sizeof text, "%3d%% ", static_cast<int>(fraction * 100));
    line += text;
    if (barWidth > 0) {
        // Rounds down: 0.25 of 30 cells gives 7 '#' and 23 '.'.
        const int filled = static_cast<int>(fraction * barWidth);
        line += '[';
        line.append(filled, '#');
        line.append(barWidth - filled, '.');
        line += "] ";
    }
    line += ToUtf8(FormatSize(step.done)) + " / " + ToUtf8(FormatSize(step.total));
    if (step.kind == ProgressStep::Kind::Files) {
        line += "  " + std::to_string(p.doneCount) + "/" +
                ToUtf8(p.fromPacks ? CountOf(p.totalCount, u"pack", u"packs", u"gói")
                                   : CountOf(p.totalCount, u"file", u"files", u"file"));
    }
    // The speed measures received or hashed bytes, so it gives no rate or time left for
    // assembling.
    if (step.kind == ProgressStep::Kind::Assembling) return line + planned;
    line += "  " + ToUtf8(FormatSize(static_cast<int64_t>(p.speed))) + "/s";
    // A zero speed would divide by zero; 600 bytes left at 200 per second gives 3 seconds.
    if (p.speed > 0 && step.total > step.done) {
        line += "  " + ToUtf8(FormatDuration(static_cast<int64_t>(static_cast<double>(step.total - step.done) / p.speed))) +
                " left";
    }
    return line + planned;
}

}  // namespace launcher::cli
