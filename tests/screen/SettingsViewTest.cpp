/*
 * Paints the settings dialog, or one slider of it, into a recording canvas and finds the parts
 * again by their exact rectangles. A test changes app, calls Paint, then looks up ops by kind and
 * box, or reads hit targets and slider tracks from layout_. Paint returns a reference to the
 * canvas's own list, which the next Paint clears, so tests that compare several frames copy it.
 * Pointers from OpIn point into the list they were given and must be looked up again once that
 * list is replaced.
 */
#include "screen/Frame.h"
#include "screen/NewsPanel.h"
#include "screen/SettingsView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "screen/Kit.h"
#include "screen/PanelFixture.h"
#include "screen/Targets.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/EditBox.h"
#include "support/ScopedVariable.h"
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

// These must match the dialog's layout to within 0.01, the tolerance of SameRect. SoundBox is also
// handed to DrawVolumeSlider as the place to draw. ErrorBox starts where PathsBox ends, at 446,
// and stops 40 above the buttons at 526.
constexpr Rect SoundBox{130, 396, 480, 426};
constexpr Rect GraphicsBox{130, 282, 480, 316};
constexpr Rect LanguageBox{520, 142, 870, 176};
constexpr Rect PathsBox{520, 376, 870, 446};
constexpr Rect ErrorBox{520, 446, 870, 486};

// The labels drawn as selected (semibold, dark) inside `box`.
std::vector<WideString> SelectedLabels(const std::vector<DrawOp>& ops, const Rect& box) {
    std::vector<WideString> labels;
    for (const DrawOp& op : ops) {
        // A label fills the full height of its row but just its own share of the width, so top and
        // bottom must be equal while left and right need only lie inside. The second of two
        // languages, for example, has its target at 695 to 870 within the box's 520 to 870.
        if (op.kind == DrawOp::Kind::Text && op.font.weight == 600 && op.rect.left >= box.left &&
            op.rect.right <= box.right && op.rect.top == box.top && op.rect.bottom == box.bottom) {
            labels.push_back(op.text);
        }
    }
    return labels;
}

// Dialog state at its defaults, the game folder in a temporary folder, and the per-user copy
// pointed at a folder of that temporary folder.
class SettingsViewTest : public test::PanelTest {
protected:
    // Hides the base Paint, so a test that draws something other than the whole dialog has to call
    // PanelTest::Paint by name.
    const std::vector<DrawOp>& Paint() {
        return PanelTest::Paint([](Kit& kit) { DrawSettingsDialog(kit); });
    }

    // temp_ is a member of the base class, so it exists before this member is initialised and
    // outlives it. The base SetUp creates "game" but not "user".
    test::ScopedVariable userFolder{"ZE_USER_FOLDER", (temp_ / "user").c_str()};
};

// The cross and Cancel do the same, but each lights up alone under the mouse.
TEST_F(SettingsViewTest, TheCrossAndCancelLightUpEachAlone) {
    const Rect cross{848, 64, 884, 98};
    const Rect cancel{570, 526, 710, 566};
    // The fill colours drawn in `box`, in order.
    const auto fills = [](const std::vector<DrawOp>& ops, const Rect& box) {
        // A box may hold several fills on top of one another, or none. Comparing the whole list
        // catches an added fill as well as a changed colour.
        std::vector<Color> colors;
        for (const DrawOp* op : OpsIn(ops, DrawOp::Kind::FillRect, box)) colors.push_back(op->color);
        return colors;
    };
    const auto same = [](const std::vector<Color>& a, const std::vector<Color>& b) {
        // The sizes are compared first because std::equal reads as many elements from b as a has,
        // and would run past the end of a shorter b.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameColor);
    };
    app.hoverTarget = 0;
    // The three frames are copies, since the next Paint clears the canvas's list.
    const std::vector<DrawOp> idle = Paint();
    app.hoverTarget = TargetDialogClose;
    const std::vector<DrawOp> onCross = Paint();
    app.hoverTarget = TargetCancel;
    const std::vector<DrawOp> onCancel = Paint();
    // Compared with the idle frame, not with a fixed colour, so the hover colours may change
    // without touching this test.
    EXPECT_FALSE(same(fills(onCross, cross), fills(idle, cross)));
    EXPECT_TRUE(same(fills(onCross, cancel), fills(idle, cancel))) << "Cancel stays as it was";
    EXPECT_FALSE(same(fills(onCancel, cancel), fills(idle, cancel)));
    EXPECT_TRUE(same(fills(onCancel, cross), fills(idle, cross))) << "the cross stays as it was";
}

TEST_F(SettingsViewTest, OnlyTheDialogsTargetsInOrder) {
    const auto& ops = Paint();
    // The order is part of the check, and the table below relies on it, as it finds targets by
    // position.
    EXPECT_EQ(TargetIds(), (std::vector<int32_t>{27, 14, 15, 16, 17, 18, 19, 20, 21, 22, 100, 101,
                                                 23, 26, 25, 24}));
    for (const HitTarget& t : layout_.targets) EXPECT_TRUE(t.enabled) << t.id;
    // index is the position in the list above, not the id: 0 is id 27 and 15 is id 24. The slider
    // targets, 8 and 9, begin at 122, which is 8 before their tracks at 130.
    const struct {
        size_t index;
        Rect rect;
    } rects[] = {
        {0, {848, 64, 884, 98}},    {1, {130, 142, 170, 176}},  {2, {440, 142, 480, 176}},
        {3, {130, 212, 305, 246}},  {7, {130, 330, 480, 364}},  {8, {122, 396, 416, 426}},
        {9, {122, 456, 416, 486}},  {11, {695, 142, 870, 176}}, {12, {520, 330, 870, 364}},
        {13, {130, 526, 280, 566}}, {14, {570, 526, 710, 566}}, {15, {720, 526, 870, 566}},
    };
    for (const auto& r : rects) {
        EXPECT_TRUE(SameRect(layout_.targets[r.index].rect, r.rect)) << layout_.targets[r.index].id;
    }
    // The tracks are kept apart from the targets and lack the extra 8 on the left.
    EXPECT_TRUE(SameRect(layout_.soundTrack, Rect{130, 396, 416, 426}));
    EXPECT_TRUE(SameRect(layout_.musicTrack, Rect{130, 456, 416, 486}));

    // The veil comes first, over the whole window.
    ASSERT_FALSE(ops.empty());
    EXPECT_TRUE(SameRect(ops.front().rect, Rect{0, 0, 1000, 620}));
    EXPECT_TRUE(SameColor(ops.front().color, Rgb(0x000000, 0.62f)));
    // The size is drawn over the whole row, 130 to 480, which takes in targets 14 and 15 at its
    // two ends.
    const DrawOp* size = OpIn(ops, DrawOp::Kind::Text, Rect{130, 142, 480, 176});
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->text, u"1024 × 768");
}

TEST_F(SettingsViewTest, VolumeSliderValueAndKnob) {
    // The knob travels from 138 to 408, the track's 130 to 416 less 8 at either end, so one step
    // of the value is 27: value 3 gives 138 + 3 * 27 = 219. The knob turns from Gold to Ink when
    // its own id, 21, is hovered or dragged; hovering 22 leaves it alone. Zero is shown as a muted
    // word instead of a percentage.
    const struct {
        bool english;
        int32_t value;
        int32_t hover, dragging;
        const char16_t* text;
        Color textColor;
        float knobX;
        Color knobColor;
    } cases[] = {
        {false, 0, 0, 0, u"Tắt", InkMuted, 138, Gold},
        {true, 0, 0, 0, u"Off", InkMuted, 138, Gold},
        {true, 10, 0, 0, u"100%", Ink, 408, Gold},
        {true, 5, 21, 0, u"50%", Ink, 273, Ink},
        {true, 3, 0, 21, u"30%", Ink, 219, Ink},
        {true, 3, 22, 0, u"30%", Ink, 219, Gold},
    };
    for (const auto& c : cases) {
        InterfaceLanguage = test::LanguageOf(c.english);
        app.hoverTarget = c.hover;
        app.draggingSlider = c.dragging;
        const auto& ops =
            PanelTest::Paint([&c](Kit& kit) { DrawVolumeSlider(kit, SoundBox, 21, 0, c.value, u"Sound"); });
        const std::string what = ToUtf8(c.text);

        const DrawOp* text = OpIn(ops, DrawOp::Kind::Text, Rect{420, 396, 480, 426});
        ASSERT_NE(text, nullptr) << what;
        EXPECT_EQ(text->text, c.text);
        EXPECT_TRUE(SameColor(text->color, c.textColor)) << what;
        EXPECT_EQ(text->align, TextAlign::Trailing) << what;
        const auto knob = std::find_if(ops.begin(), ops.end(), [](const DrawOp& op) {
            return op.kind == DrawOp::Kind::FillEllipse;
        });
        ASSERT_NE(knob, ops.end()) << what;
        EXPECT_FLOAT_EQ(knob->center.x, c.knobX) << what;
        EXPECT_FLOAT_EQ(knob->center.y, 411) << what;
        EXPECT_FLOAT_EQ(knob->radiusX, 9) << what;
        EXPECT_TRUE(SameColor(knob->color, c.knobColor)) << what;
        // The fill runs from the track's start to the knob.
        const auto fills = OpsIn(ops, DrawOp::Kind::FillRect, Rect{138, 408, c.knobX, 414});
        ASSERT_FALSE(fills.empty()) << what;
        const DrawOp* fill = fills.back();
        ASSERT_TRUE(fill->gradient.has_value()) << what;
        // The gradient ends at the far end of the travel, not at the knob, so a point on the track
        // keeps its colour when the value changes.
        EXPECT_FLOAT_EQ(fill->gradient->end.x, 408) << what;
    }
}

TEST_F(SettingsViewTest, GameLanguageOptionsAndSelection) {
    // The locale is compared exactly. One that is neither "vi" nor "en" is added as a third option
    // under its own code and shown selected, and "EN" counts as such. An empty locale adds nothing
    // and selects nothing.
    const struct {
        const char* locale;
        std::vector<WideString> labels;
        std::vector<WideString> selected;
    } cases[] = {
        {"vi", {u"Tiếng Việt", u"English"}, {u"Tiếng Việt"}},
        {"en", {u"Tiếng Việt", u"English"}, {u"English"}},
        {"de", {u"Tiếng Việt", u"English", u"de"}, {u"de"}},
        {"", {u"Tiếng Việt", u"English"}, {}},
        {"EN", {u"Tiếng Việt", u"English", u"EN"}, {u"EN"}},
    };
    for (const auto& c : cases) {
        app.dialogGameSettings.locale = c.locale;
        std::vector<WideString> labels;
        for (const auto& option : GameLanguageOptions(app)) labels.push_back(option.second);
        EXPECT_EQ(labels, c.labels) << c.locale;
        const auto& ops = Paint();
        EXPECT_EQ(SelectedLabels(ops, LanguageBox), c.selected) << c.locale;
        const std::vector<int32_t> ids = TargetIds();
        // Language options have the ids from 100 up, and the dialog's other targets stay below
        // that, so this counts the options that can be clicked.
        EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](int32_t id) { return id >= 100; }),
                  static_cast<long>(c.labels.size()))
            << c.locale;
    }
    app.dialogGameSettings.locale = "de";
    // An option pairs the locale with its label. For an unknown locale both are the code itself,
    // so the setting is offered back unchanged.
    EXPECT_EQ(GameLanguageOptions(app).back().first, "de");
}

TEST_F(SettingsViewTest, OnlyTheExactEnhancedSelectsIt) {
    InterfaceLanguage = UiLanguage::English;
    // A different case, a trailing space or an empty string all fall back to Classic, so one of
    // the two is shown selected whatever the settings hold.
    const struct {
        const char* look;
        const char16_t* selected;
    } cases[] = {{"Enhanced", u"Enhanced"}, {"enhanced", u"Classic"}, {"Enhanced ", u"Classic"},
                 {"Classic", u"Classic"}, {"", u"Classic"}};
    for (const auto& c : cases) {
        app.dialogGameSettings.look = c.look;
        EXPECT_EQ(SelectedLabels(Paint(), GraphicsBox), std::vector<WideString>{c.selected})
            << c.look;
    }
}

TEST_F(SettingsViewTest, PathsAndError) {
    InterfaceLanguage = UiLanguage::English;
    const WideString game = ToWide((temp_ / "game" / "config.ini").string());
    // A copy, so paths stays valid until ops is assigned again below; after that it has to be
    // looked up anew.
    auto ops = Paint();
    const DrawOp* paths = OpIn(ops, DrawOp::Kind::Text, PathsBox);
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(paths->text, u"Saved in: " + game);
    EXPECT_TRUE(paths->wrap);
    // Without an error the dialog records no text in this box, not even an empty one.
    EXPECT_EQ(OpIn(ops, DrawOp::Kind::Text, ErrorBox), nullptr);

    // Once the per-user folder holds a config.ini, the dialog names that file on a second line.
    WriteFile(temp_ / "user" / "config.ini", "[UI]\n");
    app.dialogError = Untranslated(u"Enter the server's address.");
    ops = Paint();
    paths = OpIn(ops, DrawOp::Kind::Text, PathsBox);
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(paths->text,
              u"Saved in: " + game + u"\nand: " + ToWide((temp_ / "user" / "config.ini").string()));
    const DrawOp* error = OpIn(ops, DrawOp::Kind::Text, ErrorBox);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, u"Enter the server's address.");
    EXPECT_TRUE(SameColor(error->color, Alert));
    EXPECT_TRUE(error->wrap);
    EXPECT_EQ(error->maxLines, 2);
    // The height is saved as a number because error points into ops, which is replaced before the
    // comparison.
    const float oneLine = error->textHeight;

    // A long message from the engine (a path in the game folder, a server's text) keeps to two
    // lines, the second ending in an ellipsis, instead of running over the buttons.
    WideString longError;
    // Some 1,400 characters, far more than two lines of a box 350 wide can hold.
    for (int i = 0; i < 40; ++i) longError += u"cannot write Data/Maps/Region" + ToWide(std::to_string(i)) + u".pak ";
    app.dialogError = Untranslated(longError);
    ops = Paint();
    error = OpIn(ops, DrawOp::Kind::Text, ErrorBox);
    ASSERT_NE(error, nullptr);
    // Between 1.5 and 2.5 times the height of one line means two lines, without tying the test to
    // the font's exact line height.
    EXPECT_GT(error->textHeight, oneLine * 1.5f);
    EXPECT_LT(error->textHeight, oneLine * 2.5f);
}

TEST_F(SettingsViewTest, FocusedFieldAndEditBoxesDrawnLast) {
    // app stores the addresses of these two local boxes, so they must live through the paints
    // below, and later changes to them show in the next Paint.
    EditBox server;
    server.id = TargetServerEdit;
    server.text = u"play.example.org";
    server.box = Rect{530, 219, 860, 239};
    server.visible = true;
    EditBox content;
    content.id = TargetContentUrlEdit;
    // Its text stays empty, which is why the cue is drawn in its place.
    content.cue = u"tự động: https://play.example.org";
    content.box = Rect{530, 289, 860, 309};
    content.visible = true;
    app.serverEdit = &server;
    app.contentUrlEdit = &content;
    app.focusedEdit = TargetContentUrlEdit;

    auto ops = Paint();
    const DrawOp* serverFrame = OpIn(ops, DrawOp::Kind::StrokeRect, ServerFieldRect);
    const DrawOp* contentFrame = OpIn(ops, DrawOp::Kind::StrokeRect, ContentUrlFieldRect);
    ASSERT_NE(serverFrame, nullptr);
    ASSERT_NE(contentFrame, nullptr);
    EXPECT_TRUE(SameColor(serverFrame->color, GoldHairline));
    EXPECT_TRUE(SameColor(contentFrame->color, Gold));
    EXPECT_TRUE(SameColor(OpIn(ops, DrawOp::Kind::FillRect, ServerFieldRect)->color, Rgb(0x181410)));

    // After the Save button: the server box, then the focused update server box with its caret.
    const DrawOp* save = OpIn(ops, DrawOp::Kind::Text, Rect{720, 526, 870, 566});
    ASSERT_NE(save, nullptr);
    // save points into ops, so subtracting data() gives its index, and the copy starts one past
    // it.
    std::vector<DrawOp> after(ops.begin() + (save - ops.data()) + 1, ops.end());
    // Three ops for the server box (clip, text, end of clip) and four for the focused one, which
    // adds a caret before its clip ends.
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after[0].kind, DrawOp::Kind::PushClip);
    EXPECT_TRUE(SameRect(after[0].rect, server.box));
    EXPECT_EQ(after[1].text, u"play.example.org");
    EXPECT_EQ(after[2].kind, DrawOp::Kind::PopClip);
    EXPECT_TRUE(SameRect(after[3].rect, content.box));
    EXPECT_EQ(after[4].text, content.cue);
    // The caret stands at the box's left edge, since the text is empty and the cue does not push
    // it along.
    EXPECT_FLOAT_EQ(after[5].rect.left, 530);  // the caret
    EXPECT_EQ(after[6].kind, DrawOp::Kind::PopClip);

    // A hidden box is not drawn; no box focused leaves both frames in the hairline.
    content.visible = false;
    // 0 is the id of neither field, so nothing has the focus.
    app.focusedEdit = 0;
    ops = Paint();
    // Drawing an edit box starts with a clip to its rectangle, so a missing clip shows that the
    // box was skipped. Its frame belongs to the dialog and is still drawn.
    EXPECT_EQ(OpIn(ops, DrawOp::Kind::PushClip, content.box), nullptr);
    EXPECT_TRUE(SameColor(OpIn(ops, DrawOp::Kind::StrokeRect, ContentUrlFieldRect)->color,
                          GoldHairline));
}

}  // namespace
}  // namespace launcher
