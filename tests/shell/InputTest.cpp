/*
 * Feeds mouse, wheel, key, text, DPI and timer events to the shell's input functions and checks
 * what they change in the app state and ask of the test window. Input is judged against the last
 * painted frame: a test either writes targets into app.lastFrame by hand or paints with
 * PaintAndKeepLayout, and must paint again after a state change before hit tests or the focus
 * order reflect it. Recorded drawing operations show what became visible. Edit boxes are lent to
 * the app by pointer, and the dialog tests lend them before they open the dialog.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "platform/Taskbar.h"
#include "screen/Frame.h"
#include "screen/NewsPanel.h"
#include "screen/Kit.h"
#include "screen/SettingsView.h"
#include "services/Text.h"
#include "shell/EditBoxInput.h"
#include "shell/FixedWidthCanvas.h"
#include "shell/Input.h"
#include "shell/KeyboardFocus.h"
#include "shell/SettingsController.h"
#include "shell/ShellFixture.h"
#include "state/EditBox.h"
#include "support/ScopedVariable.h"

namespace launcher {
namespace {

// Where the test targets lie: an enabled news tab, a disabled one, nothing, the sound slider.
constexpr PointF OnEnabled{150, 115};
constexpr PointF OnDisabled{350, 115};
constexpr PointF OnNothing{600, 380};
// The middle of the sound track both ways: (130 + 416) / 2 is 273 and (396 + 426) / 2 is 411.
constexpr PointF OnSlider{273, 411};

// One event of a sequence.
struct Event {
    // Leave has no position, so sequences give it an empty point.
    enum Kind { Down, Move, Up, Wheel, Leave } kind;
    PointF point;
};

// Starts with a hand-written last frame, so the mouse tests need no painting. Tests that paint
// replace these targets with those of the real layout.
class InputTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        AddTargets();
    }

    // The tracks are written beside the targets because a drag turns the mouse position into a
    // volume from the track, while a press is matched against the target.
    void AddTargets() {
        app.lastFrame.targets.clear();
        app.lastFrame.targets.push_back(HitTarget{Rect{100, 100, 200, 130}, TargetHistoryTab, true, {}});
        app.lastFrame.targets.push_back(HitTarget{Rect{300, 100, 400, 130}, TargetNewsTab, false, {}});
        // The slider's target reaches 8 Dips left of its track, as the dialog registers it.
        app.lastFrame.soundTrack = Rect{130, 396, 416, 426};
        app.lastFrame.musicTrack = Rect{130, 456, 416, 486};
        app.lastFrame.targets.push_back(HitTarget{Rect{122, 396, 416, 426}, TargetSoundSlider, true, {}});
        app.lastFrame.targets.push_back(HitTarget{Rect{122, 456, 416, 486}, TargetMusicSlider, true, {}});
    }

    // Hands the events in order to the handlers, without modifier keys. A wheel event is one notch
    // of 120 downwards.
    void Play(const std::vector<Event>& events) {
        for (const Event& e : events) {
            switch (e.kind) {
            case Event::Down:
                OnLeftButtonDown(app, e.point, {});
                break;
            case Event::Move:
                OnMouseMove(app, e.point);
                break;
            case Event::Up:
                OnLeftButtonUp(app, e.point);
                break;
            case Event::Wheel:
                OnMouseWheel(app, e.point, -120);
                break;
            case Event::Leave:
                OnMouseLeave(app);
                break;
            }
        }
    }
};

TEST_F(InputTest, AClickIsAReleaseOverTheEnabledTargetThatWasPressed) {
    using E = Event;
    // The pressed target is the history tab, so a click shows as a change of tab. The third case
    // also sends a leave in mid-press: it must not forget the press, since the mouse can come back
    // before the button is released.
    const struct {
        const char* name;
        std::vector<Event> events;
        bool clicked;
    } cases[] = {
        {"press and release", {{E::Down, OnEnabled}, {E::Up, OnEnabled}}, true},
        {"press, move off, release", {{E::Down, OnEnabled}, {E::Move, OnNothing}, {E::Up, OnNothing}}, false},
        {"press, move off and back, release",
         {{E::Down, OnEnabled}, {E::Move, OnNothing}, {E::Leave, {}}, {E::Move, OnEnabled}, {E::Up, OnEnabled}},
         true},
        {"release without a press", {{E::Up, OnEnabled}}, false},
        {"press elsewhere, release on it", {{E::Down, OnNothing}, {E::Move, OnEnabled}, {E::Up, OnEnabled}}, false},
        {"wheel during the press", {{E::Down, OnEnabled}, {E::Wheel, OnEnabled}, {E::Up, OnEnabled}}, true},
        {"slider drag released over it", {{E::Down, OnSlider}, {E::Move, OnEnabled}, {E::Up, OnEnabled}}, false},
        {"two releases", {{E::Down, OnEnabled}, {E::Up, OnNothing}, {E::Up, OnEnabled}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The app is shared by the cases, so the tab an earlier click opened has to be set back.
        app.newsTab = NewsTab::News;
        Play(c.events);
        EXPECT_EQ(app.newsTab, c.clicked ? NewsTab::History : NewsTab::News);
        // Every sequence ends with a release, which has to clear the press and the drag whether or
        // not it clicked. Anything left over would change the next case.
        EXPECT_EQ(app.pressedTarget, 0);
        EXPECT_EQ(app.draggingSlider, 0);
    }
}

TEST_F(InputTest, ADisabledTargetNeitherPressesNorClicksButBlocksDragging) {
    // The disabled target is the news tab, so a click that got through would show as a change away
    // from the history tab.
    app.newsTab = NewsTab::History;
    OnLeftButtonDown(app, OnDisabled, {});
    EXPECT_EQ(app.pressedTarget, 0);
    EXPECT_EQ(app.hoverTarget, 0);
    OnLeftButtonUp(app, OnDisabled);
    EXPECT_EQ(app.newsTab, NewsTab::History);
    EXPECT_FALSE(WantsHandCursor(app, OnDisabled));
    EXPECT_TRUE(WantsHandCursor(app, OnEnabled));

    // Replaces the targets with two header buttons, one disabled, to try the band by which the
    // window is dragged.
    app.lastFrame.targets.clear();
    app.lastFrame.targets.push_back(HitTarget{Rect{900, 10, 940, 50}, TargetMinimise, false, {}});
    app.lastFrame.targets.push_back(HitTarget{Rect{950, 10, 990, 50}, TargetClose, true, {}});
    const struct {
        PointF point;
        bool caption;
    } cases[] = {
        {{500, 30}, true}, {{500, 59.9f}, true}, {{500, 60}, false},
        {{920, 30}, false}, {{970, 30}, false}, {{0, 0}, true},
    };
    // The band is the top 60 Dips, with 60 itself outside. A target takes its area out of the band
    // even when disabled, so a press at x 920 does not drag the window.
    for (const auto& c : cases)
        EXPECT_EQ(IsCaptionPoint(app, c.point), c.caption) << c.point.x << "," << c.point.y;
    app.settingsOpen = true;
    EXPECT_FALSE(IsCaptionPoint(app, {500, 30})) << "the dialog swallows the band";
}

TEST_F(InputTest, HoverFollowsTheMouseAndLeavesWithIt) {
    OnMouseMove(app, OnEnabled);
    EXPECT_TRUE(app.mouseTracking);
    EXPECT_EQ(app.hoverTarget, TargetHistoryTab);
    // The count is taken after the first hover has repainted, so the next check sees just what the
    // one-Dip move adds.
    const int repaints = window_.invalidated;
    OnMouseMove(app, PointF{OnEnabled.x + 1, OnEnabled.y});
    EXPECT_EQ(window_.invalidated, repaints) << "the same target repaints nothing";
    // Moving straight from an enabled target to a disabled one must drop the old hover, not keep
    // it.
    OnMouseMove(app, OnDisabled);
    EXPECT_EQ(app.hoverTarget, 0);
    OnMouseMove(app, OnEnabled);
    OnMouseLeave(app);
    EXPECT_FALSE(app.mouseTracking);
    EXPECT_EQ(app.hoverTarget, 0);
    // No point of the window has negative coordinates, so -1, -1 stands for a mouse that is away.
    EXPECT_EQ(app.mousePos.x, -1);
    EXPECT_EQ(app.mousePos.y, -1);
}

TEST_F(InputTest, SlidersFollowTheMouseWithinTheirScale) {
    app.dialogGameSettings.soundVolume = 5;
    // The inner track runs from 138 to 408; its middle is 273.
    const struct {
        float x;
        int32_t volume;
    } drags[] = {{500, 10}, {-200, 0}, {273, 5}, {138, 0}, {408, 10}, {165, 1}, {151.4f, 0}};
    // The press already sets a volume and starts the drag; the moves below then change it.
    OnLeftButtonDown(app, PointF{300, 411}, {});
    EXPECT_EQ(app.draggingSlider, TargetSoundSlider);
    for (const auto& d : drags) {
        // y 700 is far below the track: once a drag has begun just x counts. The 270 Dips of inner
        // track make 10 steps of 27, so 165 is one step from 138, and 151.4 is 0.496 of a step and
        // rounds down to 0.
        OnMouseMove(app, PointF{d.x, 700});
        EXPECT_EQ(app.dialogGameSettings.soundVolume, d.volume) << d.x;
    }
    // A release outside the slider ends the drag as well.
    OnLeftButtonUp(app, PointF{900, 700});
    EXPECT_EQ(app.draggingSlider, 0);
    // x 408 would give 10 if the drag were still on, while the last drag left 0.
    OnMouseMove(app, PointF{408, 411});
    EXPECT_EQ(app.dialogGameSettings.soundVolume, 0) << "no drag after the release";

    // Pressed at the right end and never moved, so the 10 comes from the press alone.
    OnLeftButtonDown(app, PointF{408, 470}, {});
    EXPECT_EQ(app.dialogGameSettings.musicVolume, 10);
    OnLeftButtonUp(app, PointF{408, 470});

    // A track that was never painted has no length to follow.
    app.lastFrame.soundTrack = Rect{};
    // Taking 8 Dips off both ends of an empty track leaves a length below zero, from which no
    // position can be worked out. The volume keeps its 0, and a position that is not a number
    // changes nothing either.
    DragSlider(app, TargetSoundSlider, 50);
    DragSlider(app, TargetSoundSlider, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(app.dialogGameSettings.soundVolume, 0);
}

TEST_F(InputTest, TheWheelScrollsTheNewsWithinItsRange) {
    app.lastFrame.newsViewport = Rect{40, 120, 480, 560};
    const PointF inside{200, 300};
    OnMouseWheel(app, inside, -120);
    // The scroll range is still 0 here, so even a notch inside the viewport has nowhere to go.
    EXPECT_EQ(app.newsScroll, 0) << "nothing to scroll";

    app.lastFrame.newsScrollMax = 500;
    // Each step starts from the scroll the one before it left. A wheel unit moves half a Dip: -120
    // gives 60, -60 adds 30 for 90, and 360 would reach -90 and stops at 0. The left and top edges
    // of the viewport belong to it and the right edge does not, so {40, 120} scrolls from 500 to
    // 440 and {480, 300} leaves it there. An infinite delta is ignored.
    const struct {
        PointF point;
        float delta;
        float scroll;
    } steps[] = {
        {inside, -120, 60},   {inside, -60, 90},    {inside, 360, 0},
        {inside, -12000, 500}, {{10, 300}, 120, 500}, {{40, 120}, 120, 440},
        {{480, 300}, 120, 440}, {inside, std::numeric_limits<float>::infinity(), 440},
    };
    for (const auto& s : steps) {
        OnMouseWheel(app, s.point, s.delta);
        EXPECT_FLOAT_EQ(app.newsScroll, s.scroll) << s.point.x << "," << s.point.y << " " << s.delta;
    }
    app.settingsOpen = true;
    OnMouseWheel(app, inside, 120);
    EXPECT_FLOAT_EQ(app.newsScroll, 440) << "the dialog swallows the wheel";
}

TEST_F(InputTest, EnterPressesTheMainButtonAndEscapeClosesTheDialog) {
    // The error text is compared below, so the language must be fixed.
    InterfaceLanguage = UiLanguage::English;
    // With nothing open, Escape has nothing to close and must not open anything.
    OnKeyDown(app, Key::Escape, {});
    EXPECT_FALSE(app.settingsOpen);
    OnKeyDown(app, Key::Enter, {});
    EXPECT_TRUE(app.settingsOpen) << "the main button opens the settings while no address is known";
    // Enter in the dialog saves, whatever has the focus.
    OnKeyDown(app, Key::Enter, {});
    EXPECT_TRUE(app.settingsOpen);
    // The address is still empty, so the save is refused and the dialog stays open with the
    // reason.
    EXPECT_EQ(Shown(app.dialogError), u"Enter the server's address.");
    OnKeyDown(app, Key::Escape, {});
    EXPECT_FALSE(app.settingsOpen);
    // A controller's Start is the main button too, B (Escape) goes back.
    OnKeyDown(app, Key::Start, {});
    EXPECT_TRUE(app.settingsOpen);
    OnKeyDown(app, Key::Escape, {});
    EXPECT_FALSE(app.settingsOpen);

    // During an update the main button has nothing to start: no dialog, no launch and no second
    // run.
    app.phase = Phase::Updating;
    OnKeyDown(app, Key::Enter, {});
    EXPECT_FALSE(app.settingsOpen || app.launchRunning || app.updateRunning);
}

// Without a mouse: Tab and the arrows walk the targets of the painted frame in reading order
// (header, news, server, tools, action bar) and round the end; Enter and Space press the focused
// one; a click gives the mouse the say again.
TEST_F(InputTest, TheKeysWalkTheTargetsInReadingOrderAndPressThem) {
    app.ServerAddress() = "play.example.test";
    app.phase = Phase::Ready;
    app.newsArrived = true;
    app.news.text = R"({"news": [{"title": "A", "url": "https://a.test/"}, {"title": "B"}],
                    "links": [{"id": "home", "label": "Home", "url": "https://h.test/"}]})";
    app.news.loaded = true;
    // Turns the JSON text into the fields the painter reads, so it must run after the text is set
    // and before the paint.
    FillNewsFields(app.news);
    RecordingCanvas canvas;
    // Fills the frame's target list, which the focus order is built from.
    PaintAndKeepLayout(app, canvas, FrameTime{});
    // News item B has no link and is a stop all the same.
    const std::vector<int32_t> order = {TargetHeaderLink, TargetLanguageVi, TargetLanguageEn, TargetMinimise,
                                        TargetClose,      TargetNewsTab,    TargetHistoryTab, TargetNewsLink,
                                        TargetNewsLink + 1, TargetRefreshStatus, TargetSettings, TargetRepair,
                                        TargetOpenFolder, TargetMain};
    EXPECT_EQ(FocusOrder(app), order);
    // Nothing has the focus yet, so the first Tab lands on the first stop.
    for (const int32_t id : order) {
        OnKeyDown(app, Key::Tab, {});
        EXPECT_EQ(app.keyFocus, id);
    }
    OnKeyDown(app, Key::Tab, {});
    EXPECT_EQ(app.keyFocus, order.front()) << "round the end";
    // The arrows go round the ends too: Up from the first stop reaches the last.
    OnKeyDown(app, Key::Up, {});
    EXPECT_EQ(app.keyFocus, order.back());
    OnKeyDown(app, Key::Tab, {.shift = true});
    EXPECT_EQ(app.keyFocus, TargetOpenFolder);

    // Space presses the focused target: the history tab opens.
    while (app.keyFocus != TargetHistoryTab) OnKeyDown(app, Key::Down, {});
    OnKeyDown(app, Key::Space, {});
    EXPECT_EQ(app.newsTab, NewsTab::History);
    // The earlier paint had no focus, so a ring found among the recorded operations can only come
    // from this one.
    PaintAndKeepLayout(app, canvas, FrameTime{});
    // The ring shows around the focused target, and goes with a click.
    const auto ring = [&] {
        // The ring is known by its look: a stroked rectangle 2 Dips wide with a corner radius of
        // 5.
        for (const DrawOp& op : canvas.Ops()) {
            if (op.kind == DrawOp::Kind::StrokeRect && op.strokeWidth == 2 && op.radius == 5) return true;
        }
        return false;
    };
    EXPECT_TRUE(ring());
    OnLeftButtonDown(app, PointF{500, 600}, {});
    OnLeftButtonUp(app, PointF{500, 600});
    // Recorded operations pile up from paint to paint. Without this the ring of the earlier paint
    // would still be found.
    canvas.ClearOps();
    PaintAndKeepLayout(app, canvas, FrameTime{});
    EXPECT_FALSE(ring());
}

// PageDown, PageUp, Home and End scroll the news list inside its bounds; a dialog opened from the
// keys puts the caret in its address field.
TEST_F(InputTest, PageKeysScrollTheNewsAndKeysOpenTheDialogInItsField) {
    app.ServerAddress() = "play.example.test";
    app.phase = Phase::Ready;
    app.newsArrived = true;
    std::string items;
    // The comma goes before every item but the first, since JSON allows none after the last.
    for (int i = 0; i < 30; ++i) items += std::string(i ? "," : "") + R"({"title": "Item", "body": "Text"})";
    app.news.text = R"({"news": [)" + items + "]}";
    app.news.loaded = true;
    FillNewsFields(app.news);
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    // With more than two viewports to scroll, one PageDown is not cut short by the end of the
    // list.
    ASSERT_GT(app.lastFrame.newsScrollMax, 2 * app.lastFrame.newsViewport.Height());
    OnKeyDown(app, Key::PageDown, {});
    // A page is nine tenths of the viewport, so a tenth of the old page stays in sight.
    EXPECT_FLOAT_EQ(app.newsScroll, app.lastFrame.newsViewport.Height() * 0.9f);
    OnKeyDown(app, Key::PageUp, {});
    // One PageUp is enough to be back at the top; the second shows that the scroll does not go
    // below 0.
    OnKeyDown(app, Key::PageUp, {});
    EXPECT_FLOAT_EQ(app.newsScroll, 0);
    OnKeyDown(app, Key::End, {});
    EXPECT_FLOAT_EQ(app.newsScroll, app.lastFrame.newsScrollMax);
    OnKeyDown(app, Key::PageDown, {});
    EXPECT_FLOAT_EQ(app.newsScroll, app.lastFrame.newsScrollMax);
    OnKeyDown(app, Key::Home, {});
    EXPECT_FLOAT_EQ(app.newsScroll, 0);

    EditBox server, content;
    server.id = TargetServerEdit;
    content.id = TargetContentUrlEdit;
    app.serverEdit = &server;
    app.contentUrlEdit = &content;
    while (app.keyFocus != TargetSettings) OnKeyDown(app, Key::Tab, {});
    OnKeyDown(app, Key::Enter, {});
    EXPECT_TRUE(app.settingsOpen);
    // The two focus values must agree: focusedEdit says which box receives text, keyFocus where
    // the walk of the keys stands.
    EXPECT_EQ(app.focusedEdit, TargetServerEdit);
    EXPECT_EQ(app.keyFocus, TargetServerEdit);
    CloseSettings(app);
    // The boxes live on this function's stack, so the app must let go of them before it returns.
    app.serverEdit = app.contentUrlEdit = nullptr;
}

// An alert that fits its banner is no target. One that is cut opens whole over the panels on a
// click, or from the keys, where it comes right after the header; a second click, or Escape,
// folds it again.
TEST_F(InputTest, ACutAlertOpensWholeAndFolds) {
    // Gives the target with this id in the last frame, or null when it was not painted. The
    // pointer leads into the frame's own list, which the next paint replaces, so the checks below
    // look it up again instead of keeping it.
    const auto target = [this](int32_t id) -> const HitTarget* {
        for (const HitTarget& t : app.lastFrame.targets) {
            if (t.id == id) return &t;
        }
        return nullptr;
    };
    app.phase = Phase::Ready;
    app.newsArrived = true;
    RecordingCanvas canvas;
    app.news.alert = u"Maintenance at 02:00";
    PaintAndKeepLayout(app, canvas, FrameTime{});
    EXPECT_EQ(target(TargetAlert), nullptr);
    OnKeyDown(app, Key::Escape, {});
    EXPECT_FALSE(app.alertOpen);

    app.news.alert.clear();
    // Forty sentences are far more than one banner line holds, so the alert is cut and becomes a
    // target.
    for (int i = 0; i < 40; ++i) app.news.alert += u"The server closes for maintenance. ";
    PaintAndKeepLayout(app, canvas, FrameTime{});
    ASSERT_NE(target(TargetAlert), nullptr);
    EXPECT_FLOAT_EQ(target(TargetAlert)->rect.bottom, 104);
    // Inside the folded banner, 15 Dips above its bottom edge at 104.
    const PointF onBanner{500, 89};
    OnLeftButtonDown(app, onBanner, {});
    OnLeftButtonUp(app, onBanner);
    EXPECT_TRUE(app.alertOpen);

    canvas.ClearOps();
    PaintAndKeepLayout(app, canvas, FrameTime{});
    ASSERT_NE(target(TargetAlert), nullptr);
    EXPECT_GT(target(TargetAlert)->rect.bottom, 104 + 16) << "the alert takes more than one line";
    EXPECT_LT(target(TargetAlert)->rect.bottom, 467) << "and stays above the action bar";
    // It lies over the news tab, and takes the click there.
    const PointF overTheTab{90, 124};
    // y 124 is below the folded banner, so the alert can only be hit here because it is open. Its
    // target must win over the tab beneath.
    ASSERT_EQ(HitTest(app.lastFrame, overTheTab)->id, TargetAlert);
    bool whole = false;
    // Looks for one text operation that carries the full alert, which shows that the open form is
    // not shortened.
    for (const DrawOp& op : canvas.Ops()) whole = whole || (op.kind == DrawOp::Kind::Text && op.text == app.news.alert);
    EXPECT_TRUE(whole);
    OnLeftButtonDown(app, overTheTab, {});
    OnLeftButtonUp(app, overTheTab);
    EXPECT_FALSE(app.alertOpen);
    EXPECT_EQ(app.newsTab, NewsTab::News);

    // The focus order comes from the painted frame, so the folded alert has to be painted before
    // the order is asked for.
    PaintAndKeepLayout(app, canvas, FrameTime{});
    const std::vector<int32_t> order = FocusOrder(app);
    const auto at = std::find(order.begin(), order.end(), TargetAlert);
    ASSERT_NE(at, order.end());
    EXPECT_EQ(*std::next(at), TargetNewsTab);
    while (app.keyFocus != TargetAlert) OnKeyDown(app, Key::Tab, {});
    OnKeyDown(app, Key::Enter, {});
    EXPECT_TRUE(app.alertOpen);
    OnKeyDown(app, Key::Escape, {});
    EXPECT_FALSE(app.alertOpen);
    EXPECT_EQ(app.keyFocus, TargetAlert) << "the first Escape only folds the alert";
}

// Tab and Shift+Tab through a list longer than its viewport: each item the keys reach scrolls whole
// into view, the first and the last included, whatever way the walk goes.
TEST_F(InputTest, TheNewsListFollowsTheKeys) {
    app.phase = Phase::Ready;
    app.newsArrived = true;
    std::string items;
    for (int i = 0; i < 20; ++i) {
        // Every third item from item 0 has a tag and no link, so the walk must also stop at items
        // that cannot be opened.
        items += std::string(i ? "," : "") + R"({"title": "Item )" + std::to_string(i) + R"(", "body": "Text",)" +
                 (i % 3 ? R"("url": "https://a.test/"})" : R"("tag": "T"})");
    }
    app.news.text = R"({"news": [)" + items + "]}";
    app.news.loaded = true;
    FillNewsFields(app.news);
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    ASSERT_GT(app.lastFrame.newsScrollMax, 0);
    // The start at 1e6 lies far past the end of the list, so that walk begins at the bottom
    // whatever the exact range is.
    const struct {
        const char* name;
        float scroll;  // before the walk
        bool backwards;
    } walks[] = {{"down from the top", 0, false}, {"up from the end", 1e6f, true}, {"down from the middle", 600, false}};
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Each walk begins without a focus, so it does not depend on where the last one stopped.
        app.keyFocus = 0;
        app.newsScroll = walk.scroll;
        PaintAndKeepLayout(app, canvas, FrameTime{});
        int reached = 0;
        // Forty steps are enough for the 20 items and the other stops of the window.
        for (int step = 0; step < 40; ++step) {
            OnKeyDown(app, Key::Tab, {.shift = walk.backwards});
            // A key changes the scroll, but the rectangles checked below are only moved by the
            // next paint.
            PaintAndKeepLayout(app, canvas, FrameTime{});
            // Item ids count up from TargetNewsLink; smaller ids are stops outside the list.
            if (app.keyFocus < TargetNewsLink) continue;
            ++reached;
            const Rect& viewport = app.lastFrame.newsViewport;
            // The blocks hold an item's rectangle under the same id as its stop, so the focused id
            // finds the block to compare with the viewport.
            const auto block = std::find_if(app.lastFrame.newsBlocks.begin(), app.lastFrame.newsBlocks.end(),
                                            [&](const HitTarget& b) { return b.id == app.keyFocus; });
            ASSERT_NE(block, app.lastFrame.newsBlocks.end());
            // The small margin allows for rounding in the float positions.
            EXPECT_GE(block->rect.top, viewport.top - 0.01f) << app.keyFocus - TargetNewsLink;
            EXPECT_LE(block->rect.bottom, viewport.bottom + 0.01f) << app.keyFocus - TargetNewsLink;
        }
        // Without this count the test would also pass if the walk never entered the list.
        EXPECT_GE(reached, 20) << "every item is a stop";
    }
}

// Header links that do not fit fold behind "more": the keys reach it, Enter opens its menu, Tab
// walks into the links it holds right after it, Escape closes it with the focus back on "more",
// and a link pressed there or a click elsewhere closes it too.
TEST_F(InputTest, TheKeysReachTheLinksBehindMore) {
    // One case presses a link. While the test runs, PATH names a folder under its own folder, so a
    // program looked up by name through it is not found.
    test::ScopedVariable path("PATH", (folder_ / "nothing").c_str());
    app.phase = Phase::Ready;
    std::string links;
    for (int i = 0; i < 6; ++i) {
        // Six links with labels this long are too wide for the header, so some of them must fold.
        links += std::string(i ? "," : "") + R"({"id": "l)" + std::to_string(i) +
                 R"(", "label": "Community link", "url": "https://l.test/"})";
    }
    app.news.text = R"({"links": [)" + links + "]}";
    app.news.loaded = true;
    FillNewsFields(app.news);
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    std::vector<int32_t> order = FocusOrder(app);
    const auto more = std::find(order.begin(), order.end(), TargetMoreLinks);
    ASSERT_NE(more, order.end());
    // Link ids are consecutive and the stop before "more" is the last link that fitted. If that is
    // link 2, the first folded one is link 3.
    const int32_t firstFolded = *std::prev(more) + 1;
    EXPECT_EQ(*std::next(more), TargetLanguageVi) << "the folded links wait in the closed menu";

    // A focus of 0 means any place outside the menu. There are six links in all and at least one
    // is in the header, so six Tabs from the first folded link leave the menu however many it
    // holds.
    const struct {
        const char* name;
        std::vector<Key> keys;  // after the menu opened and the focus went to its first link
        bool open;
        int32_t focus;
    } cases[] = {
        {"Escape closes it", {Key::Escape}, false, TargetMoreLinks},
        {"the next link in it", {Key::Down}, true, firstFolded + 1},
        {"back to more", {Key::Up}, true, TargetMoreLinks},
        {"pressing a link", {Key::Enter}, false, TargetMoreLinks},
        {"past its last link", {Key::Tab, Key::Tab, Key::Tab, Key::Tab, Key::Tab, Key::Tab}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.linksMenuOpen = false;
        app.keyFocus = 0;
        PaintAndKeepLayout(app, canvas, FrameTime{});
        while (app.keyFocus != TargetMoreLinks) OnKeyDown(app, Key::Tab, {});
        OnKeyDown(app, Key::Enter, {});
        ASSERT_TRUE(app.linksMenuOpen);
        // The folded links become targets only when the open menu is painted, so the order is
        // asked for after this.
        PaintAndKeepLayout(app, canvas, FrameTime{});
        order = FocusOrder(app);
        const auto at = std::find(order.begin(), order.end(), TargetMoreLinks);
        ASSERT_NE(at, order.end());
        EXPECT_EQ(*std::next(at), firstFolded) << "the menu's links come right after more";
        OnKeyDown(app, Key::Tab, {});
        EXPECT_EQ(app.keyFocus, firstFolded);
        for (const Key key : c.keys) {
            OnKeyDown(app, key, {});
            // Painted after each key, as the next key walks the targets of the latest frame.
            PaintAndKeepLayout(app, canvas, FrameTime{});
        }
        EXPECT_EQ(app.linksMenuOpen, c.open);
        if (c.focus != 0) {
            EXPECT_EQ(app.keyFocus, c.focus);
        } else {
            EXPECT_FALSE(IsLinksMenuPart(app.keyFocus));
        }
    }
    // A click elsewhere closes it.
    app.linksMenuOpen = true;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    // The point lies away from the header and its menu.
    OnLeftButtonDown(app, PointF{300, 300}, {});
    OnLeftButtonUp(app, PointF{300, 300});
    EXPECT_FALSE(app.linksMenuOpen);
}

// The open alert takes the place of what it covers: Tab rings nothing under it, and the news tabs
// it reaches are covered whole, never cut through their labels, however long the alert is.
TEST_F(InputTest, TheOpenAlertTakesTheFocusOfWhatItCovers) {
    app.ServerAddress() = "play.example.test";
    app.phase = Phase::Ready;
    app.newsArrived = true;
    app.news.text = R"({"news": [{"title": "A", "url": "https://a.test/"}, {"title": "B"}]})";
    app.news.loaded = true;
    FillNewsFields(app.news);
    RecordingCanvas canvas;
    // Counts the lengths that really opened, so the test cannot pass by skipping them all.
    int cut = 0;
    // The lengths grow from a few lines to far more than fit, so the lower edge of the alert falls
    // at different heights around the tabs.
    for (const int sentences : {3, 4, 5, 6, 8, 12, 40}) {
        SCOPED_TRACE(sentences);
        app.news.alert.clear();
        for (int i = 0; i < sentences; ++i) app.news.alert += u"The server closes for maintenance. ";
        app.alertOpen = true;
        PaintAndKeepLayout(app, canvas, FrameTime{});
        // Stays empty when no alert target was painted; its height is then 0 and the length is
        // skipped below.
        Rect alert;
        for (const HitTarget& t : app.lastFrame.targets) {
            if (t.id == TargetAlert) alert = t.rect;
        }
        // One that fits its banner does not open.
        if (alert.Height() <= 30) continue;
        ++cut;
        const Rect tabs = NewsTabBand(114);
        // The alert must end above the tab band or reach its lower edge. An end in between would
        // cut through the labels.
        EXPECT_TRUE(alert.bottom <= tabs.top || alert.bottom >= tabs.bottom) << alert.bottom;
        const std::vector<int32_t> order = FocusOrder(app);
        EXPECT_NE(std::find(order.begin(), order.end(), TargetAlert), order.end());
        for (const int32_t id : order) {
            for (const HitTarget& t : app.lastFrame.targets) {
                // Passes over the alert itself and targets without height, which cannot lie under
                // anything.
                if (t.id != id || id == TargetAlert || t.rect.top >= t.rect.bottom) continue;
                // Two rectangles overlap when the larger top is above the smaller bottom and the
                // larger left is before the smaller right. Edges that only touch do not count, so
                // a target that starts right where the alert ends may keep its stop.
                const bool under = std::max(t.rect.top, alert.top) < std::min(t.rect.bottom, alert.bottom) &&
                                   std::max(t.rect.left, alert.left) < std::min(t.rect.right, alert.right);
                EXPECT_FALSE(under) << "target " << id << " lies under the alert";
            }
        }
        if (alert.bottom >= tabs.bottom) {
            EXPECT_EQ(std::find(order.begin(), order.end(), TargetNewsTab), order.end());
            // Walking the whole order never lands under the alert.
            for (size_t i = 0; i < order.size() + 1; ++i) {
                OnKeyDown(app, Key::Tab, {});
                EXPECT_NE(app.keyFocus, TargetNewsTab);
            }
        }
    }
    EXPECT_GE(cut, 5);
    // Folded, the alert gives the tabs back.
    app.alertOpen = false;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    const std::vector<int32_t> order = FocusOrder(app);
    EXPECT_NE(std::find(order.begin(), order.end(), TargetNewsTab), order.end());
}

// Escape, Cancel or a save closes the dialog and gives the focus back where it was before it
// opened: on the settings button the keys pressed, or nowhere after a click.
TEST_F(InputTest, ClosingTheDialogGivesTheFocusBack) {
    app.ServerAddress() = "play.example.test";
    app.phase = Phase::Ready;
    EditBox server, content;
    server.id = TargetServerEdit;
    content.id = TargetContentUrlEdit;
    app.serverEdit = &server;
    app.contentUrlEdit = &content;
    RecordingCanvas canvas;
    // The saving case works because an address is set above; with an empty one the dialog would
    // stay open.
    const struct {
        const char* name;
        bool byKeys;
        Key close;
        int32_t expected;
    } cases[] = {
        {"keys, Escape", true, Key::Escape, TargetSettings},
        {"keys, Enter saves", true, Key::Enter, TargetSettings},
        {"mouse, Escape", false, Key::Escape, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.keyFocus = 0;
        PaintAndKeepLayout(app, canvas, FrameTime{});
        if (c.byKeys) {
            while (app.keyFocus != TargetSettings) OnKeyDown(app, Key::Tab, {});
            OnKeyDown(app, Key::Enter, {});
        } else {
            // Opens the dialog as a click does, without giving the button the key focus first, so
            // there is no earlier focus to return to.
            OnTargetClicked(app, TargetSettings);
        }
        ASSERT_TRUE(app.settingsOpen);
        PaintAndKeepLayout(app, canvas, FrameTime{});
        // Moves the focus inside the dialog first, so closing has to restore the remembered place
        // and not just leave the focus alone.
        OnKeyDown(app, Key::Tab, {});
        // A save can start an update. The loop at the end of the case handles its messages until
        // it has stopped, so the next case starts with none running.
        OnKeyDown(app, c.close, {});
        EXPECT_FALSE(app.settingsOpen);
        EXPECT_EQ(app.keyFocus, c.expected);
        PaintAndKeepLayout(app, canvas, FrameTime{});
        if (c.expected != 0) {
            const std::vector<int32_t> order = FocusOrder(app);
            // The stop after the settings button, looked up in the new order, shows that the walk
            // resumes from the restored focus and not from the beginning.
            const auto next = std::find(order.begin(), order.end(), TargetSettings) + 1;
            ASSERT_NE(next, order.end());
            OnKeyDown(app, Key::Tab, {});
            EXPECT_EQ(app.keyFocus, *next) << "the walk goes on from there";
        }
        while (app.updateRunning) HandleNext();
    }
    app.serverEdit = app.contentUrlEdit = nullptr;
}

// An alert of a megabyte opens as a few thousand characters: the banner holds far fewer lines.
TEST_F(InputTest, AHugeAlertOpensCut) {
    app.phase = Phase::Ready;
    // A single unbroken word, so there is no space at which to shorten it.
    app.news.alert.assign(1 << 20, u'W');
    app.alertOpen = true;
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    // The longest text drawn is taken to be the alert, as nothing else in the frame comes near its
    // size.
    size_t longest = 0;
    for (const DrawOp& op : canvas.Ops()) {
        if (op.kind == DrawOp::Kind::Text) longest = std::max(longest, op.text.size());
    }
    // The lower bound shows that the alert did open with plenty of text, the upper one that the
    // painter was not handed the full megabyte.
    EXPECT_GT(longest, 1024u);
    EXPECT_LE(longest, 8192u);
}

// In the dialog the walk covers its targets and both edit boxes, and a focused slider steps.
TEST_F(InputTest, InTheDialogTheKeysReachTheFieldsAndStepTheSliders) {
    EditBox server, content;
    server.id = TargetServerEdit;
    content.id = TargetContentUrlEdit;
    app.serverEdit = &server;
    app.contentUrlEdit = &content;
    // The boxes are lent before this call because opening the dialog puts the focus in the address
    // field.
    OpenSettings(app);
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas, FrameTime{});
    const std::vector<int32_t> order = FocusOrder(app);
    // Gives the place of an id in the order. An id that is missing gives the size of the order.
    const auto at = [&](int32_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    // The header's language switch stays live above the veil, first in reading order.
    EXPECT_EQ(order[0], TargetLanguageVi);
    EXPECT_EQ(order[1], TargetLanguageEn);
    EXPECT_EQ(order[2], TargetDialogClose);
    // The fields come right after the second of the game's language choices, the address first.
    EXPECT_EQ(at(TargetServerEdit), at(TargetGameLanguage + 1) + 1);
    EXPECT_EQ(at(TargetContentUrlEdit), at(TargetServerEdit) + 1);
    EXPECT_EQ(order.back(), TargetSave);

    // Switching the launcher's language there leaves the dialog open and says its cue anew; the
    // game's language stays as it was.
    InterfaceLanguage = UiLanguage::Vietnamese;
    const std::string gameLanguage = app.dialogGameSettings.locale;
    while (app.keyFocus != TargetLanguageEn) OnKeyDown(app, Key::Tab, {});
    OnKeyDown(app, Key::Space, {});
    EXPECT_TRUE(InterfaceLanguage == UiLanguage::English && app.settingsOpen);
    // The cue is stored as text in the box, so a switch of language has to write it again.
    EXPECT_TRUE(content.cue.starts_with(u"automatic: "));
    EXPECT_EQ(app.dialogGameSettings.locale, gameLanguage);

    app.dialogGameSettings.soundVolume = 5;
    while (app.keyFocus != TargetSoundSlider) OnKeyDown(app, Key::Tab, {});
    OnKeyDown(app, Key::Right, {});
    OnKeyDown(app, Key::Right, {});
    OnKeyDown(app, Key::Left, {});
    // Two steps up and one down from 5 give 6.
    EXPECT_EQ(app.dialogGameSettings.soundVolume, 6);
    while (app.focusedEdit != TargetServerEdit) OnKeyDown(app, Key::Tab, {});
    EXPECT_EQ(app.keyFocus, TargetServerEdit);
    OnKeyDown(app, Key::Escape, {});
    EXPECT_FALSE(app.settingsOpen);
    app.serverEdit = app.contentUrlEdit = nullptr;
}

TEST_F(InputTest, ClosingDuringAnUpdateHidesAndStops) {
    app.updateRunning = true;
    OnCloseRequested(app);
    // While an update runs the window is only hidden, because the run still has to stop and
    // report.
    EXPECT_EQ(window_.hidden, 1);
    EXPECT_EQ(window_.destroyed, 0);
    EXPECT_TRUE(app.closeRequested);
    EXPECT_TRUE(StopRequested);
    // A run that does not report its stop in time does not keep the process.
    EXPECT_EQ(window_.timers.at(ClosingTimer), ClosingTimerMs);
    // The timer destroys the window although updateRunning is still set.
    OnTimer(app, ClosingTimer);
    EXPECT_EQ(window_.destroyed, 1);
    // Clears the traces of the first half, so the count below belongs to a close without an
    // update, which destroys the window at once.
    window_.destroyed = 0;
    app.updateRunning = false;
    app.closeRequested = false;
    OnCloseRequested(app);
    EXPECT_EQ(window_.destroyed, 1);
}

// Records the taskbar states it is given.
struct RecordingTaskbar final : TaskbarProgress {
    // Keeps the calls in order, so a test can compare the whole sequence.
    void Set(State state, int64_t done, int64_t total) override {
        sets.push_back({state, done, total});
    }
    struct Entry {
        State state;
        int64_t done, total;
        // Lets EXPECT_EQ compare whole lists of entries.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> sets;
};

TEST_F(InputTest, TimersRepaintTheProgressAndRefreshTheStatus) {
    using State = TaskbarProgress::State;
    OnTimer(app, ProgressTimer);  // without a taskbar: a repaint only
    EXPECT_EQ(window_.invalidated, 1);

    RecordingTaskbar taskbar;
    app.taskbar = &taskbar;
    app.updateRunning = true;
    // The run has no total yet, so the bar can only show that something is going on.
    OnTimer(app, ProgressTimer);
    Progress.totalBytes = 1000;
    Progress.doneBytes = 250;
    // With 250 of 1000 bytes done the bar gets real numbers.
    OnTimer(app, ProgressTimer);
    app.updateRunning = false;
    // A failure shows as a full bar in the error state, 100 of 100, whatever had been done before
    // it.
    app.phase = Phase::Failed;
    UpdateTaskbarProgress(app);
    app.phase = Phase::Ready;
    UpdateTaskbarProgress(app);
    const std::vector<RecordingTaskbar::Entry> expected = {
        {State::Indeterminate, 0, 0}, {State::Normal, 250, 1000}, {State::Error, 100, 100}, {State::None, 0, 0}};
    EXPECT_EQ(taskbar.sets, expected);

    // The status timer would normally ask the server, but the address is empty in this test.
    OnTimer(app, StatusTimer);
    EXPECT_FALSE(app.statusRunning) << "no address, no query";
}

// ---- The edit boxes ------------------------------------------------------------------------------

class EditInputTest : public InputTest {
protected:
    // The boxes get their ids and canvas before the dialog opens, because opening it already gives
    // the address field the focus.
    void SetUp() override {
        InputTest::SetUp();
        server_.id = TargetServerEdit;
        content_.id = TargetContentUrlEdit;
        app.serverEdit = &server_;
        app.contentUrlEdit = &content_;
        server_.measure = content_.measure = &canvas_;
        OpenSettings(app);
        // With no targets in the frame, a press in these tests meets an edit box by the box's own
        // rectangle or nothing at all.
        app.lastFrame.targets.clear();
    }
    void TearDown() override {
        // The canvas is declared after the boxes and so is destroyed before them; their pointers
        // to it are dropped here.
        server_.measure = content_.measure = nullptr;
        InputTest::TearDown();
    }

    // The point over character boundary `index` of a box's (unscrolled) text.
    static PointF At(const EditBox& box, float index) {
        // A fraction puts the point between two boundaries: 3.4 is 27.2 Dips into the text and
        // nearest to boundary 3.
        return PointF{box.box.left + index * test::FixedWidthCanvas::CharWidth, box.box.top + 5};
    }

    EditBox server_, content_;
    test::FixedWidthCanvas canvas_;
};

TEST_F(EditInputTest, TheMouseFocusesPlacesTheCaretAndSelects) {
    SetEditText(content_, u"http://cdn.zevelor.vn");
    ASSERT_EQ(app.focusedEdit, TargetServerEdit);
    EXPECT_TRUE(WantsTextCursor(app, At(content_, 2)));
    EXPECT_FALSE(WantsHandCursor(app, At(content_, 2)));

    OnLeftButtonDown(app, At(content_, 3.4f), {});
    EXPECT_EQ(app.focusedEdit, TargetContentUrlEdit);
    EXPECT_EQ(window_.focus, TargetContentUrlEdit);
    EXPECT_EQ(content_.caret, 3u);
    // Boundary 6.6 rounds to 7, so the drag selects units 3 to 7.
    OnMouseMove(app, At(content_, 6.6f));
    OnLeftButtonUp(app, At(content_, 6.6f));
    EXPECT_EQ(SelectedText(content_), u"p://");
    // Shift keeps the anchor at 3 from the first press and moves just the caret to 1.
    OnLeftButtonDown(app, At(content_, 1), {.shift = true});
    OnLeftButtonUp(app, At(content_, 1));
    EXPECT_EQ(SelectedText(content_), u"tt");
    // The last argument is the number of clicks: two select the word under the pointer, here units
    // 11 to 18, bounded by the dots.
    OnLeftButtonDown(app, At(content_, 12), {}, 2);
    OnLeftButtonUp(app, At(content_, 12));
    EXPECT_EQ(SelectedText(content_), u"zevelor");

    // A press anywhere else in the dialog takes the focus back to the window.
    OnLeftButtonDown(app, OnNothing, {});
    OnLeftButtonUp(app, OnNothing);
    EXPECT_EQ(app.focusedEdit, 0);
    EXPECT_EQ(window_.focus, 0);
}

TEST_F(EditInputTest, KeysAndTextGoToTheFocusedBox) {
    OnTextInput(app, "10.0.0.1");
    EXPECT_EQ(server_.text, u"10.0.0.1");
    OnKeyDown(app, Key::Backspace, {});
    OnKeyDown(app, Key::Home, {.shift = true});
    // Backspace left "10.0.0.", and Shift+Home selected all of it, so the typed text replaces the
    // rest of the address.
    OnTextInput(app, "play");
    EXPECT_EQ(server_.text, u"play");

    // Tab enters the other box with its whole text selected.
    SetEditText(content_, u"http://cdn");
    OnKeyDown(app, Key::Tab, {});
    EXPECT_EQ(app.focusedEdit, TargetContentUrlEdit);
    EXPECT_EQ(SelectedText(content_), u"http://cdn");
    OnKeyDown(app, Key::Tab, {.shift = true});
    EXPECT_EQ(app.focusedEdit, TargetServerEdit);
    // Coming back with Shift+Tab selects the whole text again. End drops that selection, or the
    // text committed below would replace "play" where it should follow it.
    OnKeyDown(app, Key::End, {});

    // An input method composes Vietnamese, then commits it.
    OnTextEditing(app, "Việ");
    EXPECT_EQ(server_.composition, u"Việ");
    // The composition is kept apart from the text until it is committed, so a save or a comparison
    // does not see half a word.
    EXPECT_EQ(server_.text, u"play");
    OnTextInput(app, " Việt");
    EXPECT_EQ(server_.text, u"play Việt");
    EXPECT_TRUE(server_.composition.empty());

    OnTextEditing(app, "đ");
    OnKeyDown(app, Key::Tab, {});
    EXPECT_TRUE(server_.composition.empty()) << "a composition goes with the focus";

    // Without a focused box, text goes nowhere.
    FocusEdit(app, 0);
    OnTextInput(app, "x");
    OnKeyDown(app, Key::Backspace, {});
    EXPECT_EQ(server_.text, u"play Việt");
    EXPECT_EQ(content_.text, u"http://cdn");
}

TEST_F(EditInputTest, ADpiChangeMovesTheBoxesAndForgetsTheHover) {
    // A hover and a mouse position from before the change, which no longer fit once the window has
    // a new size.
    app.hoverTarget = TargetClose;
    app.mousePos = PointF{960, 20};
    OnDpiChanged(app, 120);
    EXPECT_EQ(app.hoverTarget, 0) << "the window moved under the pointer";
    EXPECT_EQ(app.dpi, 120u);
    // The box sits on whole pixels: 530 Dips at 120 DPI are 662.5 pixels, rounded to 663, which is
    // 530.4 Dips.
    EXPECT_FLOAT_EQ(server_.box.left, 663 * 96.0f / 120);
    EXPECT_FLOAT_EQ(server_.box.Height(), 20);
    EXPECT_TRUE(server_.visible);
    CloseSettings(app);
    OnDpiChanged(app, 144);
    // At 144 DPI the same 530 Dips are exactly 795 pixels, so nothing is rounded. The box is moved
    // even while the dialog is closed, and stays hidden.
    EXPECT_FLOAT_EQ(content_.box.left, 530);
    EXPECT_FALSE(content_.visible);
}

}  // namespace
}  // namespace launcher
