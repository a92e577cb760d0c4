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
        {ProgressPhase::Verifying, false, false, 5 << 20, 3,
         u"Checking the game's files… 3 files (5.0 MB) to download so far",
         u"Đang kiểm tra dữ liệu game… 3 file (5.0 MB) cần tải"},
        {ProgressPhase::Verifying, true, false, 1 << 20, 2, u"Checking every game file… 2 files (1.0 MB) to fetch so far",
         u"Đang kiểm tra toàn bộ file game… 2 file (1.0 MB) cần tải lại"},
        {ProgressPhase::Downloading, false, false, 5 << 20, 3, u"Downloading the update… 3 files (5.0 MB)",
         u"Đang tải bản cập nhật… 3 file (5.0 MB)"},
        {ProgressPhase::Downloading, true, false, 1 << 20, 2, u"Fetching missing or broken files: 2 files (1.0 MB)",
         u"Đang tải lại file thiếu hoặc lỗi: 2 file (1.0 MB)"},
        {ProgressPhase::Downloading, false, true, int64_t{3} << 30, 4100, u"Installing the game (first time)… 4100 files (3.00 GB)",
         u"Đang cài đặt game (lần đầu)… 4100 file (3.00 GB)"},
        {ProgressPhase::Downloading, false, false, 0, 0, u"Downloading the update…", u"Đang tải bản cập nhật…"},
    };
    for (const auto& c : cases) {
        ProgressCounters progress;
        progress.phase = c.phase;
        progress.fromPacks = c.fromPacks;
        progress.plannedBytes = c.bytes;
        progress.plannedCount = c.files;
        UiLanguage = true;
        EXPECT_EQ(ToUtf8(ProgressPhaseText(progress, c.repair)), ToUtf8(c.en));
        UiLanguage = false;
        EXPECT_EQ(ToUtf8(ProgressPhaseText(progress, c.repair)), ToUtf8(c.vi));
    }
}

}  // namespace
}  // namespace launcher
