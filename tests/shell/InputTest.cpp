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

namespace launcher {
namespace {

// Where the test targets lie: an enabled news tab, a disabled one, nothing, the sound slider.
constexpr PointF OnEnabled{150, 115};
constexpr PointF OnDisabled{350, 115};
constexpr PointF OnNothing{600, 380};
constexpr PointF OnSlider{273, 411};

// One event of a sequence.
struct Event {
    enum Kind { Down, Move, Up, Wheel, Leave } kind;
    PointF point;
};

class InputTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        AddTargets();
    }

    static void AddTargets() {
        HitTargetList.clear();
        AddHitTarget(Rect{100, 100, 200, 130}, TargetHistoryTab, true);
        AddHitTarget(Rect{300, 100, 400, 130}, TargetNewsTab, false);
        // The slider's target reaches 8 Dips left of its track, as the dialog registers it.
        SliderRectSound = Rect{130, 396, 416, 426};
        SliderRectMusic = Rect{130, 456, 416, 486};
        AddHitTarget(Rect{122, 396, 416, 426}, TargetSoundSlider, true);
        AddHitTarget(Rect{122, 456, 416, 486}, TargetMusicSlider, true);
    }

    static void Play(const std::vector<Event>& events) {
        for (const Event& e : events) {
            switch (e.kind) {
            case Event::Down: OnLeftButtonDown(e.point, {}); break;
            case Event::Move: OnMouseMove(e.point); break;
            case Event::Up: OnLeftButtonUp(e.point); break;
            case Event::Wheel: OnMouseWheel(e.point, -120); break;
            case Event::Leave: OnMouseLeave(); break;
            }
        }
    }
};

TEST_F(InputTest, AClickIsAReleaseOverTheEnabledTargetThatWasPressed) {
    using E = Event;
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
        App.newsTab = NewsTab::News;
        Play(c.events);
        EXPECT_EQ(App.newsTab, c.clicked ? NewsTab::History : NewsTab::News);
        EXPECT_EQ(App.pressedTarget, 0);
        EXPECT_EQ(App.draggingSlider, 0);
    }
}

TEST_F(InputTest, ADisabledTargetNeitherPressesNorClicksButBlocksDragging) {
    App.newsTab = NewsTab::History;
    OnLeftButtonDown(OnDisabled, {});
    EXPECT_EQ(App.pressedTarget, 0);
    EXPECT_EQ(App.hoverTarget, 0);
    OnLeftButtonUp(OnDisabled);
    EXPECT_EQ(App.newsTab, NewsTab::History);
    EXPECT_FALSE(WantsHandCursor(OnDisabled));
    EXPECT_TRUE(WantsHandCursor(OnEnabled));

    HitTargetList.clear();
    AddHitTarget(Rect{900, 10, 940, 50}, TargetMinimise, false);
    AddHitTarget(Rect{950, 10, 990, 50}, TargetClose, true);
    const struct {
        PointF point;
        bool caption;
    } cases[] = {
        {{500, 30}, true}, {{500, 59.9f}, true}, {{500, 60}, false},
        {{920, 30}, false}, {{970, 30}, false}, {{0, 0}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCaptionPoint(c.point), c.caption) << c.point.x << "," << c.point.y;
    App.settingsOpen = true;
    EXPECT_FALSE(IsCaptionPoint({500, 30})) << "the dialog swallows the band";
}

TEST_F(InputTest, HoverFollowsTheMouseAndLeavesWithIt) {
    OnMouseMove(OnEnabled);
    EXPECT_TRUE(App.mouseTracking);
    EXPECT_EQ(App.hoverTarget, TargetHistoryTab);
    const int repaints = window_.invalidated;
    OnMouseMove(PointF{OnEnabled.x + 1, OnEnabled.y});
    EXPECT_EQ(window_.invalidated, repaints) << "the same target repaints nothing";
    OnMouseMove(OnDisabled);
    EXPECT_EQ(App.hoverTarget, 0);
    OnMouseMove(OnEnabled);
    OnMouseLeave();
    EXPECT_FALSE(App.mouseTracking);
    EXPECT_EQ(App.hoverTarget, 0);
    EXPECT_EQ(App.mousePos.x, -1);
    EXPECT_EQ(App.mousePos.y, -1);
}

TEST_F(InputTest, SlidersFollowTheMouseWithinTheirScale) {
    App.dialogGameSettings.soundVolume = 5;
    // The inner track runs from 138 to 408; its middle is 273.
    const struct {
        float x;
        int32_t volume;
    } drags[] = {{500, 10}, {-200, 0}, {273, 5}, {138, 0}, {408, 10}, {165, 1}, {151.4f, 0}};
    OnLeftButtonDown(PointF{300, 411}, {});
    EXPECT_EQ(App.draggingSlider, TargetSoundSlider);
    for (const auto& d : drags) {
        OnMouseMove(PointF{d.x, 700});
        EXPECT_EQ(App.dialogGameSettings.soundVolume, d.volume) << d.x;
    }
    OnLeftButtonUp(PointF{900, 700});
    EXPECT_EQ(App.draggingSlider, 0);
    OnMouseMove(PointF{408, 411});
    EXPECT_EQ(App.dialogGameSettings.soundVolume, 0) << "no drag after the release";

    OnLeftButtonDown(PointF{408, 470}, {});
    EXPECT_EQ(App.dialogGameSettings.musicVolume, 10);
    OnLeftButtonUp(PointF{408, 470});

    // A track that was never painted has no length to follow.
    SliderRectSound = Rect{};
    DragSlider(TargetSoundSlider, 50);
    DragSlider(TargetSoundSlider, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(App.dialogGameSettings.soundVolume, 0);
}

TEST_F(InputTest, TheWheelScrollsTheNewsWithinItsRange) {
    NewsViewport = Rect{40, 120, 480, 560};
    const PointF inside{200, 300};
    OnMouseWheel(inside, -120);
    EXPECT_EQ(App.newsScroll, 0) << "nothing to scroll";

    NewsScrollMax = 500;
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
        OnMouseWheel(s.point, s.delta);
        EXPECT_FLOAT_EQ(App.newsScroll, s.scroll) << s.point.x << "," << s.point.y << " " << s.delta;
    }
    App.settingsOpen = true;
    OnMouseWheel(inside, 120);
    EXPECT_FLOAT_EQ(App.newsScroll, 440) << "the dialog swallows the wheel";
}

TEST_F(InputTest, EnterPressesTheMainButtonAndEscapeClosesTheDialog) {
    InterfaceLanguage = UiLanguage::English;
    OnKeyDown(Key::Escape, {});
    EXPECT_FALSE(App.settingsOpen);
    OnKeyDown(Key::Enter, {});
    EXPECT_TRUE(App.settingsOpen) << "the main button opens the settings while no address is known";
    // Enter in the dialog saves, whatever has the focus.
    OnKeyDown(Key::Enter, {});
    EXPECT_TRUE(App.settingsOpen);
    EXPECT_EQ(Shown(App.dialogError), u"Enter the server's address.");
    OnKeyDown(Key::Escape, {});
    EXPECT_FALSE(App.settingsOpen);
    // A controller's Start is the main button too, B (Escape) goes back.
    OnKeyDown(Key::Start, {});
    EXPECT_TRUE(App.settingsOpen);
    OnKeyDown(Key::Escape, {});
    EXPECT_FALSE(App.settingsOpen);

    App.phase = Phase::Updating;
    OnKeyDown(Key::Enter, {});
    EXPECT_FALSE(App.settingsOpen || App.launchRunning || App.updateRunning);
}

// Without a mouse: Tab and the arrows walk the targets of the painted frame in reading order
// (header, news, server, tools, action bar) and round the end; Enter and Space press the focused
// one; a click gives the mouse the say again.
TEST_F(InputTest, TheKeysWalkTheTargetsInReadingOrderAndPressThem) {
    App.ServerAddress() = "play.example.test";
    App.phase = Phase::Ready;
    App.newsArrived = true;
    App.news.text = R"({"news": [{"title": "A", "url": "https://a.test/"}, {"title": "B"}],
                    "links": [{"id": "home", "label": "Home", "url": "https://h.test/"}]})";
    App.news.loaded = true;
    FillNewsFields(App.news);
    RecordingCanvas canvas;
    PaintFrame(canvas, FrameTime{});
    // News item B has no link and is a stop all the same.
    const std::vector<int32_t> order = {TargetHeaderLink, TargetLanguageVi, TargetLanguageEn, TargetMinimise,
                                        TargetClose,      TargetNewsTab,    TargetHistoryTab, TargetNewsLink,
                                        TargetNewsLink + 1, TargetRefreshStatus, TargetSettings, TargetRepair,
                                        TargetOpenFolder, TargetMain};
    EXPECT_EQ(FocusOrder(), order);
    for (const int32_t id : order) {
        OnKeyDown(Key::Tab, {});
        EXPECT_EQ(App.keyFocus, id);
    }
    OnKeyDown(Key::Tab, {});
    EXPECT_EQ(App.keyFocus, order.front()) << "round the end";
    OnKeyDown(Key::Up, {});
    EXPECT_EQ(App.keyFocus, order.back());
    OnKeyDown(Key::Tab, {.shift = true});
    EXPECT_EQ(App.keyFocus, TargetOpenFolder);

    // Space presses the focused target: the history tab opens.
    while (App.keyFocus != TargetHistoryTab) OnKeyDown(Key::Down, {});
    OnKeyDown(Key::Space, {});
    EXPECT_EQ(App.newsTab, NewsTab::History);
    PaintFrame(canvas, FrameTime{});
    // The ring shows around the focused target, and goes with a click.
    const auto ring = [&] {
        for (const DrawOp& op : canvas.Ops()) {
            if (op.kind == DrawOp::Kind::StrokeRect && op.strokeWidth == 2 && op.radius == 5) return true;
        }
        return false;
    };
    EXPECT_TRUE(ring());
    OnLeftButtonDown(PointF{500, 600}, {});
    OnLeftButtonUp(PointF{500, 600});
    canvas.ClearOps();
    PaintFrame(canvas, FrameTime{});
    EXPECT_FALSE(ring());
}

// PageDown, PageUp, Home and End scroll the news list inside its bounds; a dialog opened from the
// keys puts the caret in its address field.
TEST_F(InputTest, PageKeysScrollTheNewsAndKeysOpenTheDialogInItsField) {
    App.ServerAddress() = "play.example.test";
    App.phase = Phase::Ready;
    App.newsArrived = true;
    std::string items;
    for (int i = 0; i < 30; ++i) items += std::string(i ? "," : "") + R"({"title": "Item", "body": "Text"})";
    App.news.text = R"({"news": [)" + items + "]}";
    App.news.loaded = true;
    FillNewsFields(App.news);
    RecordingCanvas canvas;
    PaintFrame(canvas, FrameTime{});
    ASSERT_GT(NewsScrollMax, 2 * NewsViewport.Height());
    OnKeyDown(Key::PageDown, {});
    EXPECT_FLOAT_EQ(App.newsScroll, NewsViewport.Height() * 0.9f);
    OnKeyDown(Key::PageUp, {});
    OnKeyDown(Key::PageUp, {});
    EXPECT_FLOAT_EQ(App.newsScroll, 0);
    OnKeyDown(Key::End, {});
    EXPECT_FLOAT_EQ(App.newsScroll, NewsScrollMax);
    OnKeyDown(Key::PageDown, {});
    EXPECT_FLOAT_EQ(App.newsScroll, NewsScrollMax);
    OnKeyDown(Key::Home, {});
    EXPECT_FLOAT_EQ(App.newsScroll, 0);

    EditBox server, content;
    server.id = TargetServerEdit;
    content.id = TargetContentUrlEdit;
    App.serverEdit = &server;
    App.contentUrlEdit = &content;
    while (App.keyFocus != TargetSettings) OnKeyDown(Key::Tab, {});
    OnKeyDown(Key::Enter, {});
    EXPECT_TRUE(App.settingsOpen);
    EXPECT_EQ(App.focusedEdit, TargetServerEdit);
    EXPECT_EQ(App.keyFocus, TargetServerEdit);
    CloseSettings();
    App.serverEdit = App.contentUrlEdit = nullptr;
}

// In the dialog the walk covers its targets and both edit boxes, and a focused slider steps.
TEST_F(InputTest, InTheDialogTheKeysReachTheFieldsAndStepTheSliders) {
    EditBox server, content;
    server.id = TargetServerEdit;
    content.id = TargetContentUrlEdit;
    App.serverEdit = &server;
    App.contentUrlEdit = &content;
    OpenSettings();
    RecordingCanvas canvas;
    PaintFrame(canvas, FrameTime{});
    const std::vector<int32_t> order = FocusOrder();
    const auto at = [&](int32_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    // The header's language switch stays live above the veil, first in reading order.
    EXPECT_EQ(order[0], TargetLanguageVi);
    EXPECT_EQ(order[1], TargetLanguageEn);
    EXPECT_EQ(order[2], TargetDialogClose);
    EXPECT_EQ(at(TargetServerEdit), at(TargetGameLanguage + 1) + 1);
    EXPECT_EQ(at(TargetContentUrlEdit), at(TargetServerEdit) + 1);
    EXPECT_EQ(order.back(), TargetSave);

    // Switching the launcher's language there leaves the dialog open and says its cue anew; the
    // game's language stays as it was.
    InterfaceLanguage = UiLanguage::Vietnamese;
    const std::string gameLanguage = App.dialogGameSettings.locale;
    while (App.keyFocus != TargetLanguageEn) OnKeyDown(Key::Tab, {});
    OnKeyDown(Key::Space, {});
    EXPECT_TRUE(InterfaceLanguage == UiLanguage::English && App.settingsOpen);
    EXPECT_TRUE(content.cue.starts_with(u"automatic: "));
    EXPECT_EQ(App.dialogGameSettings.locale, gameLanguage);

    App.dialogGameSettings.soundVolume = 5;
    while (App.keyFocus != TargetSoundSlider) OnKeyDown(Key::Tab, {});
    OnKeyDown(Key::Right, {});
    OnKeyDown(Key::Right, {});
    OnKeyDown(Key::Left, {});
    EXPECT_EQ(App.dialogGameSettings.soundVolume, 6);
    while (App.focusedEdit != TargetServerEdit) OnKeyDown(Key::Tab, {});
    EXPECT_EQ(App.keyFocus, TargetServerEdit);
    OnKeyDown(Key::Escape, {});
    EXPECT_FALSE(App.settingsOpen);
    App.serverEdit = App.contentUrlEdit = nullptr;
}

TEST_F(InputTest, ClosingDuringAnUpdateHidesAndStops) {
    App.updateRunning = true;
    OnCloseRequested();
    EXPECT_EQ(window_.hidden, 1);
    EXPECT_EQ(window_.destroyed, 0);
    EXPECT_TRUE(App.closeRequested);
    EXPECT_TRUE(StopRequested);
    // A run that does not report its stop in time does not keep the process.
    EXPECT_EQ(window_.timers.at(ClosingTimer), ClosingTimerMs);
    OnTimer(ClosingTimer);
    EXPECT_EQ(window_.destroyed, 1);
    window_.destroyed = 0;
    App.updateRunning = false;
    App.closeRequested = false;
    OnCloseRequested();
    EXPECT_EQ(window_.destroyed, 1);
}

// Records the taskbar states it is given.
struct RecordingTaskbar final : TaskbarProgress {
    void Set(State state, int64_t done, int64_t total) override {
        sets.push_back({state, done, total});
    }
    struct Entry {
        State state;
        int64_t done, total;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> sets;
};

TEST_F(InputTest, TimersRepaintTheProgressAndRefreshTheStatus) {
    using State = TaskbarProgress::State;
    OnTimer(ProgressTimer);  // without a taskbar: a repaint only
    EXPECT_EQ(window_.invalidated, 1);

    RecordingTaskbar taskbar;
    App.taskbar = &taskbar;
    App.updateRunning = true;
    OnTimer(ProgressTimer);
    Progress.totalBytes = 1000;
    Progress.doneBytes = 250;
    OnTimer(ProgressTimer);
    App.updateRunning = false;
    App.phase = Phase::Failed;
    UpdateTaskbarProgress();
    App.phase = Phase::Ready;
    UpdateTaskbarProgress();
    const std::vector<RecordingTaskbar::Entry> expected = {
        {State::Indeterminate, 0, 0}, {State::Normal, 250, 1000}, {State::Error, 100, 100}, {State::None, 0, 0}};
    EXPECT_EQ(taskbar.sets, expected);

    OnTimer(StatusTimer);
    EXPECT_FALSE(App.statusRunning) << "no address, no query";
}

// ---- The edit boxes ------------------------------------------------------------------------------

class EditInputTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        server_.id = TargetServerEdit;
        content_.id = TargetContentUrlEdit;
        App.serverEdit = &server_;
        App.contentUrlEdit = &content_;
        EditMeasureCanvas = &canvas_;
        OpenSettings();
        HitTargetList.clear();
    }
    void TearDown() override {
        EditMeasureCanvas = nullptr;
        InputTest::TearDown();
    }

    // The point over character boundary `index` of a box's (unscrolled) text.
    static PointF At(const EditBox& box, float index) {
        return PointF{box.box.left + index * test::FixedWidthCanvas::CharWidth, box.box.top + 5};
    }

    EditBox server_, content_;
    test::FixedWidthCanvas canvas_;
};

TEST_F(EditInputTest, TheMouseFocusesPlacesTheCaretAndSelects) {
    SetEditText(content_, u"http://cdn.zevelor.vn");
    ASSERT_EQ(App.focusedEdit, TargetServerEdit);
    EXPECT_TRUE(WantsTextCursor(At(content_, 2)));
    EXPECT_FALSE(WantsHandCursor(At(content_, 2)));

    OnLeftButtonDown(At(content_, 3.4f), {});
    EXPECT_EQ(App.focusedEdit, TargetContentUrlEdit);
    EXPECT_EQ(window_.focus, TargetContentUrlEdit);
    EXPECT_EQ(content_.caret, 3u);
    OnMouseMove(At(content_, 6.6f));
    OnLeftButtonUp(At(content_, 6.6f));
    EXPECT_EQ(SelectedText(content_), u"p://");
    OnLeftButtonDown(At(content_, 1), {.shift = true});
    OnLeftButtonUp(At(content_, 1));
    EXPECT_EQ(SelectedText(content_), u"tt");
    OnLeftButtonDown(At(content_, 12), {}, 2);
    OnLeftButtonUp(At(content_, 12));
    EXPECT_EQ(SelectedText(content_), u"zevelor");

    // A press anywhere else in the dialog takes the focus back to the window.
    OnLeftButtonDown(OnNothing, {});
    OnLeftButtonUp(OnNothing);
    EXPECT_EQ(App.focusedEdit, 0);
    EXPECT_EQ(window_.focus, 0);
}

TEST_F(EditInputTest, KeysAndTextGoToTheFocusedBox) {
    OnTextInput("10.0.0.1");
    EXPECT_EQ(server_.text, u"10.0.0.1");
    OnKeyDown(Key::Backspace, {});
    OnKeyDown(Key::Home, {.shift = true});
    OnTextInput("play");
    EXPECT_EQ(server_.text, u"play");

    // Tab enters the other box with its whole text selected.
    SetEditText(content_, u"http://cdn");
    OnKeyDown(Key::Tab, {});
    EXPECT_EQ(App.focusedEdit, TargetContentUrlEdit);
    EXPECT_EQ(SelectedText(content_), u"http://cdn");
    OnKeyDown(Key::Tab, {.shift = true});
    EXPECT_EQ(App.focusedEdit, TargetServerEdit);
    OnKeyDown(Key::End, {});

    // An input method composes Vietnamese, then commits it.
    OnTextEditing("Việ");
    EXPECT_EQ(server_.composition, u"Việ");
    EXPECT_EQ(server_.text, u"play");
    OnTextInput(" Việt");
    EXPECT_EQ(server_.text, u"play Việt");
    EXPECT_TRUE(server_.composition.empty());

    OnTextEditing("đ");
    OnKeyDown(Key::Tab, {});
    EXPECT_TRUE(server_.composition.empty()) << "a composition goes with the focus";

    // Without a focused box, text goes nowhere.
    FocusEdit(0);
    OnTextInput("x");
    OnKeyDown(Key::Backspace, {});
    EXPECT_EQ(server_.text, u"play Việt");
    EXPECT_EQ(content_.text, u"http://cdn");
}

TEST_F(EditInputTest, ADpiChangeMovesTheBoxes) {
    OnDpiChanged(120);
    EXPECT_EQ(App.dpi, 120u);
    EXPECT_FLOAT_EQ(server_.box.left, 663 * 96.0f / 120);
    EXPECT_FLOAT_EQ(server_.box.Height(), 20);
    EXPECT_TRUE(server_.visible);
    CloseSettings();
    OnDpiChanged(144);
    EXPECT_FLOAT_EQ(content_.box.left, 530);
    EXPECT_FALSE(content_.visible);
}

}  // namespace
}  // namespace launcher
