#include "screen/ActionBar.h"
#include "screen/Targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "screen/Frame.h"
#include "screen/Kit.h"
#include "screen/PanelFixture.h"
#include "services/ProgramVersion.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "support/TempFolder.h"
#include "support/Language.h"

namespace launcher {
namespace {

using test::OpIn;
using test::OpsIn;
using test::SameColor;
using test::SameRect;
using test::TargetIds;
using test::TempFolder;
using test::WriteFile;

constexpr Rect MainButtonBox{732, 482, 972, 562};
constexpr Rect CountsBox{28, 534, 640, 554};
constexpr Rect VersionBox{28, 590, 700, 610};
constexpr Rect StatusBox{28, 484, 700, 508};
constexpr int64_t PhaseStartNs = 5'000'000'000'000;

std::string Show(WideView text) { return ToUtf8(text); }

class ActionBarTest : public test::PanelTest {
protected:
    void Running(int64_t done, int64_t total, int32_t doneCount = 0, int32_t totalCount = 0) {
        app.phase = Phase::Updating;
        app.updateRunning = true;
        Progress.phase = ProgressPhase::Downloading;
        Progress.doneBytes = done;
        Progress.receivedBytes = done;
        Progress.totalBytes = total;
        Progress.doneCount = doneCount;
        Progress.totalCount = totalCount;
        Progress.startNs = PhaseStartNs;
    }

    const std::vector<DrawOp>& Paint(FrameTime time = {}) {
        return PanelTest::Paint([time](Kit& kit) { DrawActionBar(kit, time); });
    }
};

TEST_F(ActionBarTest, MainButtonLabelEnabledFlagAndSize) {
    const struct {
        bool english;
        bool updating;
        int64_t done, total;
        int launch;  // 1 while the game starts, 2 while it runs
        Phase phase;
        const char16_t* label;
        bool enabled;
        float size, spacing;
    } cases[] = {
        {true, true, 0, 0, false, Phase::Updating, u"UPDATING", false, 24, 2},
        {true, true, 9, 100, false, Phase::Updating, u"UPDATING  9%", false, 24, 2},
        {true, true, 10, 100, false, Phase::Updating, u"UPDATING  10%", false, 17, 0.5f},
        {true, true, 150, 100, false, Phase::Updating, u"UPDATING  100%", false, 17, 0.5f},
        {false, true, 0, 0, false, Phase::Updating, u"ĐANG CẬP NHẬT", false, 17, 0.5f},
        {true, true, -1, 100, false, Phase::Updating, u"REPAIRING", false, 24, 2},
        {false, true, -1, 0, false, Phase::Updating, u"ĐANG SỬA LỖI", false, 24, 2},
        {true, false, 0, 0, true, Phase::Ready, u"STARTING…", false, 24, 2},
        {false, false, 0, 0, true, Phase::Ready, u"ĐANG MỞ GAME…", false, 17, 0.5f},
        {true, false, 0, 0, 2, Phase::Ready, u"PLAYING", false, 24, 2},
        {false, false, 0, 0, 2, Phase::Ready, u"ĐANG CHƠI", false, 24, 2},
        {false, false, 0, 0, false, Phase::NeedServer, u"KẾT NỐI", true, 24, 2},
        {true, false, 0, 0, false, Phase::Failed, u"TRY AGAIN", true, 24, 2},
        {true, false, 0, 0, false, Phase::Paused, u"RESUME", true, 24, 2},
        {false, false, 0, 0, false, Phase::Paused, u"TIẾP TỤC", true, 24, 2},
        {false, false, 0, 0, false, Phase::Ready, u"VÀO GAME", true, 24, 2},
    };
    for (const auto& c : cases) {
        Reset();
        InterfaceLanguage = test::LanguageOf(c.english);
        // A done count of -1 stands for a repair that has not begun to count.
        if (c.updating) Running(std::max<int64_t>(c.done, 0), c.done < 0 ? 0 : c.total);
        app.repairMode = c.done < 0;
        app.launchRunning = c.launch == 1;
        app.gameRunning = c.launch == 2;
        app.phase = c.phase;
        const auto& ops = Paint();
        const std::string what = Show(c.label);

        const DrawOp* label = OpIn(ops, DrawOp::Kind::Text, MainButtonBox);
        ASSERT_NE(label, nullptr) << what;
        EXPECT_EQ(Show(label->text), what);
        EXPECT_EQ(label->font.family, u"Segoe UI") << what;
        EXPECT_EQ(label->font.weight, 700) << what;
        EXPECT_FLOAT_EQ(label->font.size, c.size) << what;
        EXPECT_FLOAT_EQ(label->spacing, c.spacing) << what;
        EXPECT_EQ(label->align, TextAlign::Center) << what;
        EXPECT_EQ(label->paraAlign, ParaAlign::Center) << what;
        EXPECT_TRUE(SameColor(label->color, c.enabled ? Rgb(0x281602) : Ink)) << what;

        ASSERT_FALSE(layout_.targets.empty()) << what;
        const HitTarget& button = layout_.targets.back();
        EXPECT_EQ(button.id, 7) << what;
        EXPECT_TRUE(SameRect(button.rect, MainButtonBox)) << what;
        EXPECT_EQ(button.enabled, c.enabled) << what;
    }
}

TEST_F(ActionBarTest, MainButtonLooks) {
    // Hovered and pressed: the widest glow first, a brighter top and a darker bottom.
    app.phase = Phase::Ready;
    app.hoverTarget = 7;
    app.pressedTarget = 7;
    auto ops = Paint();
    const DrawOp* glow = OpIn(ops, DrawOp::Kind::FillRect, Rect{720, 470, 984, 574});
    ASSERT_NE(glow, nullptr);
    EXPECT_FLOAT_EQ(glow->radius, 20);
    EXPECT_TRUE(SameColor(glow->color, Rgb(0xF0B450, 0.1f)));
    const DrawOp* body = OpIn(ops, DrawOp::Kind::FillRect, MainButtonBox);
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->gradient.has_value());
    EXPECT_TRUE(SameColor(body->gradient->from, Rgb(0xFFDE8C)));
    EXPECT_TRUE(SameColor(body->gradient->to, Rgb(0x966414)));
    EXPECT_FLOAT_EQ(body->gradient->start.y, 482);
    EXPECT_FLOAT_EQ(body->gradient->end.y, 562);

    // Disabled while 37 % is done: dark, filled with gold up to 37 % of its width under a clip.
    Reset();
    Running(37, 100);
    ops = Paint();
    const DrawOp* clip = OpIn(ops, DrawOp::Kind::PushClip, Rect{732, 482, 732 + 240 * 0.37f, 562});
    ASSERT_NE(clip, nullptr);
    const auto next = ops.begin() + (clip - ops.data()) + 1;
    ASSERT_NE(next, ops.end());
    EXPECT_EQ(next->kind, DrawOp::Kind::FillRect);
    EXPECT_TRUE(SameRect(next->rect, MainButtonBox));
    EXPECT_TRUE(SameColor(next->color, WithAlpha(GoldDeep, 0.55f)));
    EXPECT_EQ((next + 1)->kind, DrawOp::Kind::PopClip);
    EXPECT_EQ(OpIn(ops, DrawOp::Kind::FillRect, Rect{729, 479, 975, 565}), nullptr);  // no glow
}

TEST_F(ActionBarTest, ProgressBarFillShimmerAndFullBar) {
    const Rect track{28, 518, 700, 528};

    // Total not known yet: the shimmer under an aliased clip, no counts line.
    Running(0, 0);
    auto ops = Paint(FrameTime{PhaseStartNs, 1600 * 7 + 800});
    const DrawOp* clip = OpIn(ops, DrawOp::Kind::PushClip, track);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->aliased);
    const DrawOp& band = *(clip + 1);
    EXPECT_TRUE(SameRect(band.rect, Rect{294, 518, 434, 528}));  // 812 * 0.5 - 112
    ASSERT_TRUE(band.gradient.has_value());
    EXPECT_TRUE(SameColor(band.gradient->from, WithAlpha(Gold, 0)));
    EXPECT_TRUE(SameColor(band.gradient->to, Gold));
    EXPECT_EQ((clip + 2)->kind, DrawOp::Kind::PopClip);
    EXPECT_EQ(OpIn(ops, DrawOp::Kind::Text, CountsBox), nullptr);

    // Done above the total: a full bar with its head dot, and 100 %.
    Running(150, 100, 1, 1);
    ops = Paint(FrameTime{PhaseStartNs, 0});
    auto fills = OpsIn(ops, DrawOp::Kind::FillRect, track);
    ASSERT_EQ(fills.size(), 2u);  // the track, then the fill over it
    const DrawOp* fill = fills[1];
    ASSERT_TRUE(fill->gradient.has_value());
    EXPECT_FLOAT_EQ(fill->gradient->start.x, 28);
    EXPECT_FLOAT_EQ(fill->gradient->end.x, 700);
    EXPECT_EQ(fill[1].kind, DrawOp::Kind::FillEllipse);
    EXPECT_FLOAT_EQ(fill[1].center.x, 700);
    EXPECT_FLOAT_EQ(fill[1].center.y, 523);
    const DrawOp* counts = OpIn(ops, DrawOp::Kind::Text, CountsBox);
    ASSERT_NE(counts, nullptr);
    EXPECT_TRUE(Show(counts->text).starts_with("100%")) << Show(counts->text);

    // Idle and ready: a full bar without a dot or counts; failed: the bare track.
    Reset();
    app.phase = Phase::Ready;
    ops = Paint();
    EXPECT_EQ(OpsIn(ops, DrawOp::Kind::FillRect, track).size(), 2u);
    for (const DrawOp& op : ops) EXPECT_NE(op.kind, DrawOp::Kind::FillEllipse);
    EXPECT_EQ(OpIn(ops, DrawOp::Kind::Text, CountsBox), nullptr);
    app.phase = Phase::Failed;
    EXPECT_EQ(OpsIn(Paint(), DrawOp::Kind::FillRect, track).size(), 1u);

    // Paused: the bar stays where the player stopped it, without its head dot.
    app.phase = Phase::Paused;
    app.pausedShare = 0.4f;
    ops = Paint();
    EXPECT_NE(OpIn(ops, DrawOp::Kind::FillRect, Rect{28, 518, 28 + 672 * 0.4f, 528}), nullptr);
    for (const DrawOp& op : ops) EXPECT_NE(op.kind, DrawOp::Kind::FillEllipse);
}

TEST_F(ActionBarTest, CountsLineSpeedFloorAndTimeLeft) {
    constexpr int64_t MB = 1'000'000;  // the unit the window shows
    const struct {
        bool english;
        bool packs;
        int64_t done;
        int64_t elapsedMs;
        const char16_t* text;
    } cases[] = {
        // Under half a second the speed is taken over 0.5 s.
        {true, false, MB, 200, u"10%   ·   1.0 MB / 10.0 MB   ·   3 / 40 files   ·   2.0 MB/s"},
        // At exactly 1.5 s the time left is not shown yet.
        {true, false, 3 * MB, 1500, u"30%   ·   3.0 MB / 10.0 MB   ·   3 / 40 files   ·   2.0 MB/s"},
        {true, false, MB, 2000,
         u"10%   ·   1.0 MB / 10.0 MB   ·   3 / 40 files   ·   0.5 MB/s   ·   left 0:18"},
        // Nothing done yet: no time left, however long the phase has run.
        {true, false, 0, 9000, u"0%   ·   0.0 MB / 10.0 MB   ·   3 / 40 files   ·   0.0 MB/s"},
        {false, true, 5 * MB, 64000,
         u"50%   ·   5.0 MB / 10.0 MB   ·   3 / 40 gói   ·   0.1 MB/s   ·   còn 1:04"},
    };
    for (const auto& c : cases) {
        Reset();
        InterfaceLanguage = test::LanguageOf(c.english);
        Running(c.done, 10 * MB, 3, 40);
        Progress.fromPacks = c.packs;
        const auto& ops = Paint(FrameTime{PhaseStartNs + c.elapsedMs * 1'000'000, 0});
        const DrawOp* counts = OpIn(ops, DrawOp::Kind::Text, CountsBox);
        ASSERT_NE(counts, nullptr) << Show(c.text);
        EXPECT_EQ(Show(counts->text), Show(c.text));
        EXPECT_TRUE(SameColor(counts->color, InkMuted));
        EXPECT_FLOAT_EQ(counts->font.size, 11.5f);
    }
}

// The counts line as the window reads it frame after frame: the speed counts only the bytes that
// came in this run, over the last few seconds, so kept parts, assembled files and a cap never
// make it jump; a patch by chunks shows its changes, then the file it assembles.
TEST_F(ActionBarTest, CountsLineOfResumeChangesAndAssembly) {
    constexpr int64_t MB = 1'000'000;  // the unit the window shows
    struct Reading {
        int64_t ms;
        int64_t received;
    };
    const struct {
        const char* what;
        int64_t kept, total;
        int64_t changes, fetched;
        int64_t assembling, assembled;
        std::vector<Reading> readings;  // the last one is the frame checked
        const char16_t* text;
        const char16_t* status;
    } cases[] = {
        {"resume at 97 MB, 4 MB/s", 97 * MB, 200 * MB, 0, 0, 0, 0,
         {{1000, 4 * MB}, {2000, 8 * MB}, {3000, 12 * MB}, {4000, 16 * MB}, {5000, 20 * MB}, {6000, 24 * MB}},
         u"60%   ·   121.0 MB / 200.0 MB   ·   0 / 1 file   ·   4.0 MB/s   ·   left 0:19",
         // The headline gives the run's size as the counts do, the kept part within it.
         u"Downloading the update… 1 file (200.0 MB)"},
        {"a window of five seconds forgets a fast start", 0, 200 * MB, 0, 0, 0, 0,
         {{1000, 40 * MB}, {2000, 41 * MB}, {7000, 46 * MB}, {8000, 47 * MB}},
         u"23%   ·   47.0 MB / 200.0 MB   ·   0 / 1 file   ·   1.0 MB/s   ·   left 2:33",
         u"Downloading the update… 1 file (200.0 MB)"},
        {"changes of a patch", 0, 200 * MB, 4 * MB, MB, 0, 0,
         {{1000, MB / 2}, {2000, 3 * MB / 2}},
         u"25%   ·   1.0 MB / 4.0 MB   ·   1.0 MB/s   ·   left 0:03", u"Downloading changes… 4.0 MB"},
        {"assembling the patched file", 0, 200 * MB, 4 * MB, 4 * MB, 200 * MB, 106 * MB,
         {{1000, 2 * MB}, {4000, 4 * MB}}, u"53%   ·   106.0 MB / 200.0 MB", u"Assembling Data/big.pak…"},
    };
    for (const auto& c : cases) {
        Reset();
        InterfaceLanguage = UiLanguage::English;
        Running(c.kept, c.total, 0, 1);
        Progress.keptBytes = c.kept;
        Progress.plannedBytes = c.total;
        Progress.plannedCount = 1;
        Progress.changeBytes = c.changes;
        Progress.fetchedBytes = c.fetched;
        Progress.assemblingBytes = c.assembling;
        Progress.assembledBytes = c.assembled;
        std::optional<AssemblyShown> shown;
        if (c.assembling > 0) shown.emplace("Data/big.pak", 0);
        const DrawOp* counts = nullptr;
        for (const Reading& reading : c.readings) {
            Progress.receivedBytes = reading.received;
            Progress.doneBytes = c.kept + reading.received;
            const auto& ops = Paint(FrameTime{PhaseStartNs + reading.ms * 1'000'000, 0});
            counts = OpIn(ops, DrawOp::Kind::Text, CountsBox);
        }
        ASSERT_NE(counts, nullptr) << c.what;
        EXPECT_EQ(Show(counts->text), Show(c.text)) << c.what;
        EXPECT_EQ(Show(StatusText(app)), Show(c.status)) << c.what;
    }
}

TEST_F(ActionBarTest, VersionLine) {
    const struct {
        bool english;
        const char* hash;
        const char* address;
        const char16_t* text;
    } cases[] = {
        {true, "", "", u""},
        {true, "0123456789abcdef", "", u"   ·   Client 0123456"},
        {true, "abc", "10.0.0.5", u"   ·   Client abc   ·   Server 10.0.0.5:44406"},
        {false, "", "play.example.org", u"   ·   Máy chủ play.example.org:44406"},
        {true, "", "https://play.example.org", u"   ·   Server https://play.example.org"},
        {true, "", "http://10.0.0.5:8080", u"   ·   Server http://10.0.0.5:8080"},
    };
    // The program's version is the one the build gives its packages.
    const std::string cache = test::ReadFile(Path(ZE_BINARY_DIR) / "CMakeCache.txt");
    const std::string key = "ZE_PACKAGE_VERSION:STRING=";
    const size_t at = cache.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string version = cache.substr(at + key.size(), cache.find('\n', at) - at - key.size());
    ASSERT_EQ(ProgramVersion(), version);
    const WideString launcher = u"Launcher " + ToWide(version);
    for (const auto& c : cases) {
        Reset();
        InterfaceLanguage = test::LanguageOf(c.english);
        app.clientHash = c.hash;
        app.ServerAddress() = c.address;
        const auto& ops = Paint();
        const DrawOp* line = OpIn(ops, DrawOp::Kind::Text, VersionBox);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(Show(line->text), Show(launcher + c.text));
        EXPECT_TRUE(SameColor(line->color, Rgb(0x827868)));
    }
}

TEST_F(ActionBarTest, LinksAndTargetOrder) {
    // Play without updating needs a failed update over a release that was once installed whole
    // and its "Main.exe", with no game running; a first install cut short leaves "Main.exe" and
    // "Data" but no game. A game that closed unexpectedly offers its log.
    const struct {
        Phase phase;
        bool installed;
        bool mainExe;
        bool running;
        ResultKind result;
        std::vector<int32_t> ids;
    } cases[] = {
        {Phase::Failed, true, true, false, ResultKind::UpdateFailed, {8, 7}},
        {Phase::Failed, false, true, false, ResultKind::UpdateFailed, {7}},
        {Phase::Failed, true, false, false, ResultKind::UpdateFailed, {7}},
        {Phase::Failed, true, true, true, ResultKind::UpdateFailed, {7}},
        {Phase::Ready, true, true, false, ResultKind::None, {7}},
        {Phase::Ready, true, true, false, ResultKind::GameClosedEarly, {TargetOpenGameLog, 7}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        GameFolder = folder.path();
        if (c.mainExe) WriteFile(folder / "Main.exe", "MZ");
        std::filesystem::create_directory(folder / "Data");
        app.releaseInstalled = c.installed;
        app.gameRunning = c.running;
        app.resultKind = c.result;
        app.phase = c.phase;
        EXPECT_EQ(GamePresent(app), c.mainExe && c.installed);
        Paint();
        EXPECT_EQ(TargetIds(), c.ids) << static_cast<int32_t>(c.phase) << c.installed << c.mainExe
                                      << c.running << static_cast<int32_t>(c.result);
    }
    app.gameRunning = false;
    app.resultKind = ResultKind::None;

    WriteFile(temp_ / "game" / "Main.exe", "MZ");
    GameFolder = temp_ / "game";
    app.releaseInstalled = true;
    InterfaceLanguage = UiLanguage::English;
    app.phase = Phase::Failed;
    app.hoverTarget = 8;
    auto ops = Paint();
    const HitTarget link = layout_.targets.front();
    const float width = Measure(
        [](Kit& kit) { return MeasureTextWidth(kit, u"Play without updating  ›", FontBodySemibold); });
    EXPECT_TRUE(SameRect(link.rect, Rect{28, 534, 28 + width + 4, 554}));
    const DrawOp* text = OpIn(ops, DrawOp::Kind::Text, link.rect);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, u"Play without updating  ›");
    EXPECT_TRUE(SameColor(text->color, Ink));

    // While an update runs: stop, then the main button; the play link is gone.
    Running(1, 2);
    ops = Paint();
    EXPECT_EQ(TargetIds(), (std::vector<int32_t>{13, 7}));
    EXPECT_TRUE(SameRect(layout_.targets.front().rect, Rect{640, 532, 700, 554}));
    const DrawOp* stop = OpIn(ops, DrawOp::Kind::Text, Rect{640, 532, 700, 554});
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text, u"Stop");
    EXPECT_EQ(stop->align, TextAlign::Trailing);
    EXPECT_TRUE(SameColor(stop->color, InkMuted));

    // While the game starts: the same stop link, and the status line says what happens.
    Reset();
    app.phase = Phase::Ready;
    app.launchRunning = true;
    ops = Paint();
    EXPECT_EQ(TargetIds(), (std::vector<int32_t>{13, 7}));
    EXPECT_EQ(StatusText(app), u"Đang mở game…");
}

TEST_F(ActionBarTest, StatusLineColour) {
    app.phase = Phase::Failed;
    app.resultKind = ResultKind::UpdateFailed;
    app.resultMessage = Untranslated(u"stopped.");
    InterfaceLanguage = UiLanguage::English;
    auto ops = Paint();
    const DrawOp* status = OpIn(ops, DrawOp::Kind::Text, StatusBox);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, u"Could not update: stopped.");
    EXPECT_TRUE(SameColor(status->color, Alert));
    EXPECT_EQ(status->font.weight, 600);
    EXPECT_FLOAT_EQ(status->font.size, 14);

    // A pause is the player's own choice, told in the normal ink.
    app.phase = Phase::Paused;
    app.resultKind = ResultKind::Paused;
    ops = Paint();
    status = OpIn(ops, DrawOp::Kind::Text, StatusBox);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, u"Paused.");
    EXPECT_TRUE(SameColor(status->color, Ink));

    // A run started since shows its phase in Ink, whatever the last result was.
    Running(0, 0);
    app.repairMode = true;
    Progress.phase = ProgressPhase::Verifying;
    ops = Paint();
    status = OpIn(ops, DrawOp::Kind::Text, StatusBox);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, u"Checking every game file…");
    EXPECT_TRUE(SameColor(status->color, Ink));
    EXPECT_EQ(StatusText(app), status->text);
}

}  // namespace
}  // namespace launcher
