/*
 * Paints whole launcher windows with PaintFrame and checks them in three forms: the recorded draw
 * ops, the hit targets in the returned layout and the pixels of a Cairo canvas. Two tests put the
 * same state on a canvas that already holds earlier frames and on a fresh one, and accept no
 * differing pixel. The frames depend on app and on globals such as Progress and InterfaceLanguage,
 * which the step lists change cumulatively. The last tests cover the JSON form of a frame and the
 * refusal of faulty state documents.
 */
#include "screen/SettingsView.h"
#include "screen/NewsPanel.h"
#include "screen/Frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/CairoCanvas.h"
#include "platform/RecordingCanvas.h"
#include "screen/ActionBar.h"
#include "screen/BuiltinPicture.h"
#include "screen/Kit.h"
#include "services/Json.h"
#include "state/AppState.h"
#include "screen/Targets.h"
#include "support/CanvasPixels.h"
#include "support/TempFolder.h"
#include "update/Progress.h"
#include "ze-render/DisplayList.h"
#include "ze-render/RenderState.h"

namespace launcher {
namespace {

using test::TempFolder;
using test::WriteFile;

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        ResetApplicationState(app);
        LoadBackground(app, {});
    }
    void TearDown() override {
        ResetApplicationState(app);
        LoadBackground(app, {});
    }

    // Paints at a fixed time, so that the clock cannot make two recordings differ. Each call
    // replaces layout; the ops are returned by value because the canvas ends here.
    std::vector<DrawOp> Record() {
        RecordingCanvas canvas;
        layout = PaintFrame(app, canvas, FrameTime{1'000'000'000'000LL, 0});
        return canvas.Ops();
    }

    // The result points into ops, so the caller must keep that vector in a variable; called
    // directly on Record(), it would leave a dangling pointer.
    static const DrawOp* FindPicture(const std::vector<DrawOp>& ops) {
        for (const DrawOp& op : ops) {
            if (op.kind == DrawOp::Kind::Picture) return &op;
        }
        return nullptr;
    }

    // The pointer leads into layout and must not be held across another paint, which replaces the
    // list; look the target up again after each one.
    const HitTarget* FindTarget(int32_t id) const {
        for (const HitTarget& target : layout.targets) {
            if (target.id == id) return &target;
        }
        return nullptr;
    }

    AppState app;
    FrameLayout layout;  // what the last paint laid out
};

// A PNG of the given size in one flat colour, made with the same canvas the window uses.
std::string PngOfSize(const TempFolder& folder, int width, int height) {
    CairoCanvas canvas(96, width, height);
    canvas.Clear(Rgb(0x336699));
    const Path path = folder / ("picture-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    EXPECT_TRUE(canvas.WritePng(path));
    return path.string();
}

TEST_F(FrameTest, TheBackgroundCoversTheWindowWithoutDistortion) {
    TempFolder folder;
    // The window is 1000 by 620 Dips and the scale is the larger of 1000 / width and 620 / height.
    // For 4000 × 400 that is max(0.25, 1.55): the picture becomes 6200 wide, 5200 too much, so
    // 2600 goes off each side. A surplus in height is cut unevenly, 35 % of it at the top.
    struct Case {
        int width;
        int height;
        Rect expected;
    } cases[] = {
        {800, 400, {-120, 0, 1120, 620}},            // scaled by 1.55
        {1000, 1000, {0, -133, 1000, 867}},          // 380 cut: 133 at the top, 247 at the bottom
        {4000, 400, {-2600, 0, 3600, 620}},          // very wide: the overflow is cut equally
    };
    for (const Case& c : cases) {
        LoadBackground(app, PngOfSize(folder, c.width, c.height));
        const std::vector<DrawOp> ops = Record();
        const DrawOp* picture = FindPicture(ops);
        ASSERT_NE(picture, nullptr) << c.width;
        EXPECT_NEAR(picture->rect.left, c.expected.left, 0.01) << c.width;
        EXPECT_NEAR(picture->rect.top, c.expected.top, 0.01) << c.width;
        EXPECT_NEAR(picture->rect.right, c.expected.right, 0.01) << c.width;
        EXPECT_NEAR(picture->rect.bottom, c.expected.bottom, 0.01) << c.width;
    }
}

TEST_F(FrameTest, AnUndecodableBackgroundFallsBackToTheBuiltInPicture) {
    TempFolder folder;
    // A square picture is loaded first because its left edge would be at 0; finding -120
    // afterwards shows that the failed load replaced it instead of keeping it.
    LoadBackground(app, PngOfSize(folder, 1000, 1000));
    WriteFile(folder / "background.img", "<html>502 Bad Gateway</html>");
    LoadBackground(app, folder / "background.img");
    const std::vector<DrawOp> ops = Record();
    const DrawOp* picture = FindPicture(ops);
    ASSERT_NE(picture, nullptr);
    EXPECT_FLOAT_EQ(picture->rect.left, -120);  // the built-in 800 × 400 picture
    const std::string jpeg(BuiltinBackgroundJpeg());
    WriteFile(folder / "cut.img", jpeg.substr(0, jpeg.size() / 2));
    LoadBackground(app, folder / "cut.img");
    const std::vector<DrawOp> cut = Record();
    ASSERT_NE(FindPicture(cut), nullptr);
    EXPECT_FLOAT_EQ(FindPicture(cut)->rect.left, -120);
}

TEST_F(FrameTest, TheAlertBannerMovesThePanelsDownAndTheDialogLeavesOnlyItsTargets) {
    // The paint without an alert gives the positions that the banner then shifts: target 5 moves
    // from 84 to 124, 40 Dips lower. Target 9 shrinks by a sixth of that, 38 - 40 / 6 = 31.333.
    Record();
    ASSERT_NE(FindTarget(9), nullptr);
    EXPECT_FLOAT_EQ(FindTarget(5)->rect.top, 74 + 10);
    EXPECT_FLOAT_EQ(FindTarget(9)->rect.bottom - FindTarget(9)->rect.top, 38);

    app.news.alert = u"Bảo trì lúc 02:00";
    const std::vector<DrawOp> ops = Record();
    EXPECT_FLOAT_EQ(FindTarget(5)->rect.top, 114 + 10);
    EXPECT_NEAR(FindTarget(9)->rect.bottom - FindTarget(9)->rect.top, 31.333, 0.001);
    bool bannerText = false;
    for (const DrawOp& op : ops)
        bannerText = bannerText || (op.kind == DrawOp::Kind::Text && op.text == app.news.alert);
    EXPECT_TRUE(bannerText);

    app.settingsOpen = true;
    Record();
    for (const HitTarget& target : layout.targets) {
        EXPECT_TRUE((target.id >= 14 && target.id <= 27) || (target.id >= 100 && target.id < 200) ||
                    target.id == 3 || target.id == 4)
            << "target " << target.id << " is not the dialog's or the language switch's";
    }
    EXPECT_EQ(FindTarget(1), nullptr);  // the window buttons are not available
    EXPECT_EQ(layout.targets[2].id, 27);
}

// Dips become pixels by dpi / 96 and are cut to whole numbers: at 144 DPI, y 467.5 gives 701.25,
// so row 701. The stride is in bytes, so the row is added before the cast to 32-bit pixels.
uint32_t Pixel(CairoCanvas& canvas, float xDips, float yDips) {
    const float s = canvas.Dpi() / 96.0f;
    const int x = static_cast<int>(xDips * s);
    const int y = static_cast<int>(yDips * s);
    return reinterpret_cast<const uint32_t*>(canvas.PixelData() + static_cast<size_t>(y) * canvas.StrideBytes())[x];
}

// Shift 16 gives red, 8 green and 0 blue.
int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

TEST_F(FrameTest, PixelsOfTheHairlineTheMainButtonAndTheVeil) {
    app.phase = Phase::Ready;
    for (const uint32_t dpi : {96u, 144u}) {
        // The pass before left the dialog open, and its veil would darken the pixels read first.
        app.settingsOpen = false;
        const auto canvas = CairoCanvas::ForClientArea(dpi);
        layout = PaintFrame(app, *canvas, FrameTime{});
        // The gold hairline at y 467 is strongest in the middle and fades out at both ends.
        const uint32_t middle = Pixel(*canvas, 500, 467.5f);
        const uint32_t above = Pixel(*canvas, 500, 465.5f);
        EXPECT_GT(Channel(middle, 16), Channel(above, 16) + 40) << dpi;
        EXPECT_LT(Channel(Pixel(*canvas, 2, 467.5f), 16), Channel(middle, 16) - 40) << dpi;
        // The main button's body runs from #F6CC78 at its top to GoldDeep at its bottom.
        // At 4 and 74 Dips of its 80 the colours are 5 % and 92.5 % of the way.
        const uint32_t top = Pixel(*canvas, 760, 486);
        const uint32_t bottom = Pixel(*canvas, 760, 556);
        // With integer division the expected red is 246 - 3 = 243 here and 246 - 64 = 182 at the
        // bottom, and the blue there is 120 - 79 = 41; the tolerance of 6 leaves room for
        // rounding.
        EXPECT_NEAR(Channel(top, 16), 0xF6 - 0x46 * 5 / 100, 6) << dpi;
        EXPECT_NEAR(Channel(bottom, 16), 0xF6 - 0x46 * 925 / 1000, 6) << dpi;
        EXPECT_NEAR(Channel(bottom, 0), 0x78 - 0x56 * 925 / 1000, 6) << dpi;
        // The dialog's veil darkens what lies outside the dialog.
        const uint32_t open = Pixel(*canvas, 980, 600);
        app.settingsOpen = true;
        layout = PaintFrame(app, *canvas, FrameTime{});
        const uint32_t veiled = Pixel(*canvas, 980, 600);
        EXPECT_LT(Channel(veiled, 16) + Channel(veiled, 8), Channel(open, 16) + Channel(open, 8)) << dpi;
        EXPECT_LT(Channel(Pixel(*canvas, 950, 530), 16), 0x70) << dpi;  // the button lies under the veil
    }
}

TEST_F(FrameTest, TheDialogShowsWhatAFreshPaintShowsWhateverChangesUnderItOrInIt) {
    // The steps add up: the progress moves while the dialog is still open, a button hovered and
    // the volume changed. Anything stale from an earlier frame would show up as a differing pixel.
    struct Step {
        const char* change;
        std::function<void()> apply;
    } steps[] = {
        {"the dialog opens", [this] { app.settingsOpen = true; }},
        {"nothing", [] {}},
        {"a dialog button is hovered", [this] { app.hoverTarget = TargetSave; }},
        {"a setting changes", [this] { app.dialogGameSettings.soundVolume = 3; }},
        {"an update starts under the dialog",
         [this] {
             app.updateRunning = true;
             app.phase = Phase::Updating;
             ProgressBegin(ProgressPhase::Downloading, 1000, 10, false);
         }},
        {"its progress moves", [] { Progress.doneBytes = 400; }},
        {"the news brings an alert", [this] { app.news.alert = u"Bảo trì lúc 02:00"; }},
        {"the update ends",
         [this] {
             app.updateRunning = false;
             app.phase = Phase::Ready;
         }},
        {"the language changes", [] { InterfaceLanguage = OtherLanguage(InterfaceLanguage); }},
        {"the dialog closes", [this] { app.settingsOpen = false; }},
        {"it opens again", [this] { app.settingsOpen = true; }},
    };
    for (const uint32_t dpi : {96u, 144u}) {
        ResetApplicationState(app);
        const auto kept = CairoCanvas::ForClientArea(dpi);
        for (const Step& step : steps) {
            step.apply();
            // Both paints get the same time, so an animation cannot account for a difference.
            const FrameTime time{1'000'000'000'000LL, 0};
            layout = PaintFrame(app, *kept, time);
            const auto fresh = CairoCanvas::ForClientArea(dpi);
            layout = PaintFrame(app, *fresh, time);
            EXPECT_EQ(test::DifferentPixels(*kept, *fresh), 0u) << step.change << " at " << dpi << " DPI";
        }
    }
}

TEST_F(FrameTest, AProgressTickPaintedInItsAreaLeavesEveryPixelAsAWholePaintWould) {
    struct Scene {
        const char* name;
        std::function<void()> apply;
    } scenes[] = {
        {"the bare window", [] {}},
        {"an alert and the stop link hovered",
         [this] {
             app.news.alert = u"Bảo trì lúc 02:00";
             app.hoverTarget = TargetStop;
         }},
        {"the dialog open", [this] { app.settingsOpen = true; }},
    };
    // Each tick moves the clock 40 ms and the progress as the workers would.
    struct Tick {
        // Ticks run in order on one window and build on each other: 5 of 64 MiB, then 40 of 64,
        // which is 62.5 %. "almost done" is one byte short of the full 32 MiB.
        const char* change;
        std::function<void()> apply;
    } ticks[] = {
        {"the shimmer moves", [] {}},
        {"the size becomes known", [] { ProgressBegin(ProgressPhase::Downloading, 64 << 20, 200, false); }},
        {"bytes and files arrive", [] {
             Progress.doneBytes = 5 << 20;
             Progress.doneCount = 12;
         }},
        {"the percent changes the button", [] { Progress.doneBytes = 40 << 20; }},
        {"the phase changes", [] { ProgressBegin(ProgressPhase::Verifying, 64 << 20, 200, false); }},
        {"packs", [] { ProgressBegin(ProgressPhase::Downloading, 32 << 20, 4, true); }},
        {"almost done", [] { Progress.doneBytes = (32 << 20) - 1; }},
        {"done", [] { Progress.doneBytes = 32 << 20; }},
    };
    for (const uint32_t dpi : {96u, 144u}) {
        for (const Scene& scene : scenes) {
            ResetApplicationState(app);
            scene.apply();
            app.updateRunning = true;
            app.phase = Phase::Updating;
            // The update begins with a total of 0, so the first tick runs with the size still
            // unknown.
            ProgressBegin(ProgressPhase::Checking, 0, 0, false);
            const int64_t startNs = Progress.startNs.load();
            const auto window = CairoCanvas::ForClientArea(dpi);
            layout = PaintFrame(app, *window, FrameTime{startNs, 5000});
            int64_t elapsedMs = 0;
            for (const Tick& tick : ticks) {
                tick.apply();
                elapsedMs += 40 * 7;  // the shimmer and the speed move visibly
                // The start is read again because a tick may have begun a new phase. At the third
                // tick elapsedMs is 840, giving 840'000'000 ns past the start and 5840 for the
                // second value.
                const FrameTime time{Progress.startNs.load() + elapsedMs * 1'000'000, 5000 + elapsedMs};
                // The tick is already applied, so limiting the paint to ProgressArea tests that
                // its effects lie inside: a change outside would keep its old pixels here and
                // differ from the whole paint.
                window->BeginDamage(window->PixelsCovering(ProgressArea()));
                layout = PaintFrame(app, *window, time);
                window->EndDamage();
                const auto whole = CairoCanvas::ForClientArea(dpi);
                layout = PaintFrame(app, *whole, time);
                EXPECT_EQ(test::DifferentPixels(*window, *whole), 0u)
                    << scene.name << ", " << tick.change << " at " << dpi << " DPI";
            }
        }
    }
    app.updateRunning = false;
}

TEST_F(FrameTest, TheDisplayListReadsBackWithEveryTargetAndOpInOrder) {
    // The quotes need escaping in JSON and the accented letters go from UTF-16 to UTF-8, so
    // finding the same text after parsing tests both.
    app.news.alert = u"Bảo trì \"lúc\" 02:00";
    RecordingCanvas canvas;
    layout = PaintFrame(app, canvas, FrameTime{});
    const JsonValue list = ParseJson(render::DisplayListJson(canvas.Ops(), 96, layout));
    ASSERT_EQ(Size(Get(list, "targets")), layout.targets.size());
    ASSERT_EQ(Size(Get(list, "ops")), canvas.Ops().size());
    for (size_t i = 0; i < layout.targets.size(); ++i) {
        EXPECT_EQ(Get(At(Get(list, "targets"), i), "id").number, layout.targets[i].id);
    }
    bool alert = false;
    for (size_t i = 0; i < canvas.Ops().size(); ++i) {
        alert = alert || TextOr(Get(At(Get(list, "ops"), i), "text"), "") == "Bảo trì \"lúc\" 02:00";
    }
    EXPECT_TRUE(alert);
    EXPECT_EQ(At(Get(Get(list, "after"), "NewsViewport"), 3).number, 440);
}

TEST(RenderStateTest, RefusesUnknownKeysAndValuesOfTheWrongTypeByName) {
    struct Case {
        const char* document;
        // The part that the error message must contain: a nested key is written with its path, as
        // in Status.ping, and a document that is not an object is called (document).
        const char* named;
    } cases[] = {
        {R"({"Phaze": 2})", "Phaze"},
        {R"({"Phase": "2"})", "Phase"},
        {R"({"UpdateRunning": 1})", "UpdateRunning"},
        {R"({"UiLanguage": 2})", "UiLanguage"},
        {R"({"Status": {"state": 2, "ping": 5}})", "Status.ping"},
        {R"({"DialogGameSettings": {"width": 1.5}})", "DialogGameSettings.width"},
        {R"({"News": [1, 2]})", "News"},
        {R"({"FocusedEdit": 7})", "FocusedEdit"},
        {R"([1])", "(document)"},
    };
    AppState app;
    for (const Case& c : cases) {
        // EXPECT_THROW would not look at the message, so the exception is caught by hand;
        // ADD_FAILURE reports a document that got through and lets the remaining cases run.
        try {
            render::ApplyStateDocument(app, c.document);
            ADD_FAILURE() << c.document << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(render::ApplyStateDocument(app, "{"), std::runtime_error);
    // This test has no fixture whose TearDown would do it.
    ResetApplicationState(app);
}

}  // namespace
}  // namespace launcher
