#include <gtest/gtest.h>

#include "services/Text.h"
#include "state/StatusLine.h"

namespace launcher {
namespace {

// While a run works, the status line says how much it will download as soon as that is known, in
// the interface's language.
TEST(StatusLineTest, ARunSaysHowMuchItWillDownload) {
    const struct {
        ProgressPhase phase;
        bool repair;
        bool fromPacks;
        int64_t bytes;
        int32_t files;
        const char16_t* en;
        const char16_t* vi;
    } cases[] = {
        {ProgressPhase::Checking, false, false, -1, -1, u"Checking for updates…", u"Đang kiểm tra cập nhật…"},
        {ProgressPhase::Verifying, false, false, -1, -1, u"Checking the game's files…",
         u"Đang kiểm tra dữ liệu game…"},
        {ProgressPhase::Verifying, false, false, 5'000'000, 3,
         u"Checking the game's files… 3 files (5.0 MB) to download so far",
         u"Đang kiểm tra dữ liệu game… 3 file (5.0 MB) cần tải"},
        {ProgressPhase::Verifying, true, false, 1'000'000, 2, u"Checking every game file… 2 files (1.0 MB) to fetch so far",
         u"Đang kiểm tra toàn bộ file game… 2 file (1.0 MB) cần tải lại"},
        {ProgressPhase::Downloading, false, false, 5'000'000, 3, u"Downloading the update… 3 files (5.0 MB)",
         u"Đang tải bản cập nhật… 3 file (5.0 MB)"},
        {ProgressPhase::Downloading, true, false, 1'000'000, 2, u"Fetching missing or broken files: 2 files (1.0 MB)",
         u"Đang tải lại file thiếu hoặc lỗi: 2 file (1.0 MB)"},
        {ProgressPhase::Downloading, false, true, 3'000'000'000, 4100, u"Installing the game (first time)… 4100 files (3.00 GB)",
         u"Đang cài đặt game (lần đầu)… 4100 file (3.00 GB)"},
        {ProgressPhase::Downloading, false, false, 0, 0, u"Downloading the update…", u"Đang tải bản cập nhật…"},
    };
    for (const auto& c : cases) {
        ProgressCounters progress;
        progress.phase = c.phase;
        progress.fromPacks = c.fromPacks;
        progress.plannedBytes = c.bytes;
        progress.plannedCount = c.files;
        InterfaceLanguage = UiLanguage::English;
        EXPECT_EQ(ToUtf8(ProgressPhaseText(progress, c.repair)), ToUtf8(c.en));
        InterfaceLanguage = UiLanguage::Vietnamese;
        EXPECT_EQ(ToUtf8(ProgressPhaseText(progress, c.repair)), ToUtf8(c.vi));
    }
}

// The text rules as one table: English nouns agree with their count, Vietnamese ones have one
// form, and every size is counted and labelled as the window shows it.
TEST(StatusLineTest, CountsAndSizesReadRightInBothLanguages) {
    const struct {
        ResultKind kind;
        int32_t count;
        int64_t saved;
        const char16_t* en;
        const char16_t* vi;
    } cases[] = {
        {ResultKind::Updated, 1, 0, u"Update finished: 1 file. Ready to play!",
         u"Cập nhật xong: 1 file. Sẵn sàng vào game!"},
        {ResultKind::Updated, 2, 0, u"Update finished: 2 files. Ready to play!",
         u"Cập nhật xong: 2 file. Sẵn sàng vào game!"},
        {ResultKind::Updated, 1, 3'000'000, u"Update finished: 1 file, the patch saved 3.0 MB. Ready to play!",
         u"Cập nhật xong: 1 file, bản vá tiết kiệm được 3.0 MB. Sẵn sàng vào game!"},
        {ResultKind::Repaired, 1, 0, u"Repair finished: 1 missing or broken file fixed.",
         u"Đã sửa xong 1 file thiếu hoặc lỗi."},
        {ResultKind::Repaired, 3, 0, u"Repair finished: 3 missing or broken files fixed.",
         u"Đã sửa xong 3 file thiếu hoặc lỗi."},
        {ResultKind::Paused, 0, 0, u"Paused.", u"Đã tạm dừng."},
        // After the game the launcher followed: how it ended, never a blank line.
        {ResultKind::GameEnded, 0, 0, u"The game has ended.", u"Game đã kết thúc."},
        {ResultKind::GameClosedEarly, 3, 0, u"The game closed unexpectedly (code 3).", u"Game đã đóng bất ngờ (mã 3)."},
    };
    for (const auto& c : cases) {
        InterfaceLanguage = UiLanguage::English;
        EXPECT_EQ(ToUtf8(ResultText(c.kind, c.count, u"", false, c.saved)), ToUtf8(c.en));
        InterfaceLanguage = UiLanguage::Vietnamese;
        EXPECT_EQ(ToUtf8(ResultText(c.kind, c.count, u"", false, c.saved)), ToUtf8(c.vi));
    }
    const struct {
        int64_t count;
        const char16_t* en;
        const char16_t* vi;
    } counts[] = {{0, u"0 packs", u"0 gói"}, {1, u"1 pack", u"1 gói"}, {2, u"2 packs", u"2 gói"}};
    for (const auto& c : counts) {
        InterfaceLanguage = UiLanguage::English;
        EXPECT_EQ(ToUtf8(CountOf(c.count, u"pack", u"packs", u"gói")), ToUtf8(c.en));
        InterfaceLanguage = UiLanguage::Vietnamese;
        EXPECT_EQ(ToUtf8(CountOf(c.count, u"pack", u"packs", u"gói")), ToUtf8(c.vi));
    }
    // One unit: 1 MB is 10^6 bytes, as in ze-publish and ze-update, which print FormatSize.
    const std::pair<int64_t, const char16_t*> sizes[] = {
        {0, u"0.0 MB"}, {1'000'000, u"1.0 MB"}, {269'400'000, u"269.4 MB"}, {1'000'000'000, u"1.00 GB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(ToUtf8(FormatSize(bytes)), ToUtf8(text));
}

// A first install says so from its first download to its end, also once resumed after a stop; the
// headline gives the amounts the counts line gives under it, kept parts of resumed files within.
TEST(StatusLineTest, AFirstInstallSaysItInstallsAndItsFiguresAgreeWithTheCounts) {
    const struct {
        bool installing;
        bool packs;
        int64_t total;
        int32_t count;
        const char16_t* en;
        const char16_t* vi;
    } cases[] = {
        {true, false, 52'300'000, 88, u"Installing the game… 88 files (52.3 MB)", u"Đang cài đặt game… 88 file (52.3 MB)"},
        {false, false, 52'300'000, 88, u"Downloading the update… 88 files (52.3 MB)",
         u"Đang tải bản cập nhật… 88 file (52.3 MB)"},
        // Packs: the files the run installs, and the bytes of the packs that bring them.
        {true, true, 1'400'000'000, 12, u"Installing the game (first time)… 4100 files (1.40 GB)",
         u"Đang cài đặt game (lần đầu)… 4100 file (1.40 GB)"},
    };
    for (const auto& c : cases) {
        ProgressCounters progress;
        progress.phase = ProgressPhase::Downloading;
        progress.installing = c.installing;
        progress.fromPacks = c.packs;
        progress.plannedBytes = 4'000'000'000;
        progress.plannedCount = 4100;
        progress.totalBytes = c.total;
        progress.totalCount = c.count;
        progress.doneBytes = 18'200'000;
        progress.keptBytes = 14'400'000;
        InterfaceLanguage = UiLanguage::English;
        EXPECT_EQ(ToUtf8(ProgressPhaseText(progress, false)), ToUtf8(c.en));
        InterfaceLanguage = UiLanguage::Vietnamese;
        EXPECT_EQ(ToUtf8(ProgressPhaseText(progress, false)), ToUtf8(c.vi));
    }

    // A stopped run keeps its amounts in the status line.
    ProgressCounters stopped;
    stopped.phase = ProgressPhase::Downloading;
    stopped.totalBytes = 52'300'000;
    stopped.doneBytes = 18'200'000;
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(ToUtf8(PausedText(stopped)), "Paused at 34%, 18.2 MB / 52.3 MB.");
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(ToUtf8(PausedText(stopped)), "Đã tạm dừng ở 34%, 18.2 MB / 52.3 MB.");
    EXPECT_EQ(ToUtf8(PausedText(ProgressCounters{})), "Đã tạm dừng.");

    // The result of a run that installed the game, also one that went on after a stop.
    UpdateResult resumed;
    resumed.outcome = UpdateOutcome::Fetched;
    resumed.fetchedCount = 40;
    resumed.freshInstall = true;
    int32_t count = 0;
    EXPECT_EQ(ResultKindOfUpdate(resumed, false, count), ResultKind::Installed);
}

}  // namespace
}  // namespace launcher
