/*
 * Turns the outcome of a run, a launch or another action, or the counters of a run still going,
 * into one sentence in the language Tr selects. A finished action takes two steps:
 * ResultKindOfUpdate or ResultKindOfLaunch reduces it to a ResultKind, and ResultText words that
 * kind with the count and message handed to it. A run under way or paused skips the kind and is
 * worded from ProgressCounters, whose current step StepOf works out. The functions keep no state
 * between calls, so the caller holds on to the kind, count, message and saved bytes for as long as
 * the line is shown.
 */
#include "state/StatusLine.h"

#include <algorithm>

#include "services/Text.h"

namespace launcher {

namespace {

// What a patch by chunks saved, joined to the result before its last sentence; empty when nothing.
WideString Saved(int64_t savedBytes, const char16_t* english, const char16_t* vietnamese) {
    // Empty text lets callers join the result unconditionally: with 12 files and nothing saved,
    // Updated reads "Update finished: 12 files. Ready to play!". The phrases passed in therefore
    // bring their own leading punctuation and trailing space.
    if (savedBytes <= 0) return {};
    return Tr(english, vietnamese) + FormatSize(savedBytes);
}

// Why the desktop could not open something, by the exit code of its opener (xdg-open's own codes).
WideString WhyNotOpened(int32_t code) {
    switch (code) {
    // This value is the launcher's own, negative so that it stays apart from the opener's exit
    // codes 2 and 3 below.
    case OpenerMissing:
        return Tr(u"xdg-open is not installed (package xdg-utils).", u"máy chưa cài xdg-open (gói xdg-utils).");
    case 2:
        return Tr(u"it is not there.", u"không tìm thấy.");
    case 3:
        return Tr(u"the desktop has no program for it.", u"máy chưa có chương trình để mở.");
    default:
        // Other codes are shown as a number, so 4 gives "the desktop could not (xdg-open: code
        // 4).".
        return Tr(u"the desktop could not (xdg-open: code ", u"máy không mở được (xdg-open: mã ") + Decimal(code) + u").";
    }
}

}  // namespace

ResultKind ResultKindOfLaunch(const LaunchOutcome& outcome) {
    // Only the kind comes out of here; the reason for a failed start has to reach ResultText
    // separately, as its message.
    return outcome.started ? ResultKind::GameRunning : ResultKind::LaunchFailed;
}

// `count` is written on every path, even for kinds whose text shows no number, so the caller's
// earlier value never survives the call.
ResultKind ResultKindOfUpdate(const UpdateResult& result, bool repair, int32_t& count) {
    if (repair) {
        count = result.brokenCount;
        return result.brokenCount > 0 ? ResultKind::Repaired : ResultKind::RepairClean;
    }
    count = result.fetchedCount;
    // Tested before the outcome, so a first install that fetched files reports Installed and not
    // Updated.
    if (result.usedPacks || result.freshInstall) return ResultKind::Installed;
    return result.outcome == UpdateOutcome::Fetched ? ResultKind::Updated : ResultKind::UpToDate;
}

// What `count` means depends on the kind: files for Updated and Repaired, the opener's code for
// the three NotOpened kinds, the game's exit code for GameClosedEarly. `message` is used only by
// UpdateFailed and LaunchFailed, and gets no full stop added here.
WideString ResultText(ResultKind kind, int32_t count, WideView message, bool needServer, int64_t savedBytes) {
    switch (kind) {
    case ResultKind::UpToDate:
        return Tr(u"The game is up to date. Ready to play!", u"Game đã là phiên bản mới nhất. Sẵn sàng!");
    case ResultKind::Installed:
        return Tr(u"The game is installed. Ready to play!", u"Đã cài đặt game xong. Sẵn sàng vào game!");
    case ResultKind::Updated:
        return Tr(u"Update finished: ", u"Cập nhật xong: ") + CountOf(count, u"file", u"files", u"file") +
               Saved(savedBytes, u", the patch saved ", u", bản vá tiết kiệm được ") +
               Tr(u". Ready to play!", u". Sẵn sàng vào game!");
    case ResultKind::RepairClean:
        return Tr(u"Every file checked: all of them are good.", u"Đã kiểm tra: tất cả file đều đúng.");
    case ResultKind::Repaired:
        return Tr(u"Repair finished: ", u"Đã sửa xong ") +
               CountOf(count, u"missing or broken file fixed", u"missing or broken files fixed",
                       u"file thiếu hoặc lỗi") +
               Saved(savedBytes, u"; the patch saved ", u"; bản vá tiết kiệm được ") + u".";
    case ResultKind::UpdateFailed:
        return Tr(u"Could not update: ", u"Không cập nhật được: ") + WideString(message);
    case ResultKind::LinkNotOpened:
        return Tr(u"Cannot open the link: ", u"Không mở được liên kết: ") + WhyNotOpened(count);
    case ResultKind::FolderNotOpened:
        return Tr(u"Cannot open the game folder: ", u"Không mở được thư mục game: ") + WhyNotOpened(count);
    case ResultKind::LogNotOpened:
        return Tr(u"Cannot open the game's log: ", u"Không mở được nhật ký của game: ") + WhyNotOpened(count);
    case ResultKind::Paused:
        return Tr(u"Paused.", u"Đã tạm dừng.");
    case ResultKind::SettingsSaved:
        return Tr(u"Settings saved.", u"Đã lưu cài đặt.");
    case ResultKind::GameRunning:
        return Tr(u"The game is running.", u"Game đang chạy.");
    case ResultKind::LaunchFailed:
        return Tr(u"Cannot start the game: ", u"Không mở được game: ") + WideString(message);
    case ResultKind::GameEnded:
        return Tr(u"The game has ended.", u"Game đã kết thúc.");
    case ResultKind::GameClosedEarly:
        return Tr(u"The game closed unexpectedly (code ", u"Game đã đóng bất ngờ (mã ") + Decimal(count) + u").";
    case ResultKind::CloseGameFirst:
        return Tr(u"Close the game first: files the game has open are not changed while it runs.",
                  u"Hãy đóng game trước: không thay đổi file khi game đang chạy.");
    case ResultKind::SettingsNotSaved:
        return Tr(u"The settings could not be saved (config.ini is read-only?).",
                  u"Không lưu được cài đặt (config.ini chỉ đọc?).");
    // None ends up here, as would a number outside the enum; without the hint the line stays
    // blank.
    default:
        if (!needServer) return {};
        return Tr(u"Enter the server's address in the settings to install the game.",
                  u"Nhập địa chỉ máy chủ trong Cài đặt để tải game.");
    }
}

WideString PausedText(const ProgressCounters& progress) {
    const ProgressStep step = StepOf(progress);
    // Without a total there is no meaningful percentage or "done / total" to give, so the plain
    // paused sentence is used.
    if (step.total <= 0) return ResultText(ResultKind::Paused, 0, u"", false);
    const WideString amounts = Decimal(StepPercent(step)) + u"%, " + FormatSize(step.done) + u" / " + FormatSize(step.total);
    return Tr(u"Paused at ", u"Đã tạm dừng ở ") + amounts + u".";
}

WideString PreparingWineText() {
    return Tr(u"Preparing Wine for the first start…", u"Đang chuẩn bị Wine cho lần chạy đầu…");
}

WideString ProgressPhaseText(const ProgressCounters& progress, bool repair) {
    const ProgressStep step = StepOf(progress);
    // "12 files (340 MB)", once the plan is known and holds anything. While the files (or packs)
    // come, the figures are those the counts line gives under it: the files of the step and the
    // bytes it fetches in all, kept parts of resumed downloads included, so that a resumed run
    // reads "88 files (52.3 MB)" above "18.2 MB / 52.3 MB".
    int64_t files = progress.plannedCount;
    // These planned figures stand unless the download step below has better ones.
    int64_t bytes = progress.plannedBytes;
    // With 60 files planned, 88 in the step and a step total of 52.3 MB, the text becomes "88
    // files (52.3 MB)". An install from packs keeps the planned count and takes only the bytes
    // from the step.
    if (progress.phase == ProgressPhase::Downloading && step.kind == ProgressStep::Kind::Files && step.total > 0) {
        if (!progress.fromPacks) files = progress.totalCount;
        bytes = step.total;
    }
    WideString planned;
    // The leading space belongs to `planned`, so the phase texts it follows end without one, and
    // an empty `planned` leaves no stray blank.
    if (files > 0 && bytes >= 0) {
        planned = u" " + CountOf(files, u"file", u"files", u"file") + u" (" + FormatSize(bytes) + u")";
    }
    // The step's kind is tested before the phase: fetching changes and assembling have their own
    // wording, which would be lost if the phase tests came first.
    if (step.kind == ProgressStep::Kind::Changes) {
        return Tr(u"Downloading changes… ", u"Đang tải phần thay đổi… ") + FormatSize(step.total);
    }
    if (step.kind == ProgressStep::Kind::Assembling) {
        // The file name comes from AssemblingFile() at the moment of the call, not from
        // `progress`.
        return Tr(u"Assembling ", u"Đang ghép ") + ToWide(AssemblingFile()) + u"…";
    }
    if (progress.phase == ProgressPhase::Verifying) {
        const WideString phase = repair ? Tr(u"Checking every game file…", u"Đang kiểm tra toàn bộ file game…")
                                        : Tr(u"Checking the game's files…", u"Đang kiểm tra dữ liệu game…");
        // Returning early keeps "to download so far" from appearing with no amount before it.
        if (planned.empty()) return phase;
        return phase + planned + (repair ? Tr(u" to fetch so far", u" cần tải lại") : Tr(u" to download so far", u" cần tải"));
    }
    if (progress.phase == ProgressPhase::Downloading) {
        // Packs are tested ahead of `repair` and `installing`, so their wording wins whichever of
        // those is set.
        if (progress.fromPacks) {
            return Tr(u"Installing the game (first time)…", u"Đang cài đặt game (lần đầu)…") + planned;
        }
        // This sentence ends in a colon and needs figures after it; a repair with none yet falls
        // through to the general texts below.
        if (repair && !planned.empty()) {
            return Tr(u"Fetching missing or broken files:", u"Đang tải lại file thiếu hoặc lỗi:") + planned;
        }
        if (progress.installing) return Tr(u"Installing the game…", u"Đang cài đặt game…") + planned;
        return Tr(u"Downloading the update…", u"Đang tải bản cập nhật…") + planned;
    }
    // Reached in any phase other than Verifying and Downloading, where `planned` is left out even
    // if it was built.
    return Tr(u"Checking for updates…", u"Đang kiểm tra cập nhật…");
}

}  // namespace launcher
