/*
 * Paints an edit box onto a recording canvas and checks what was drawn: the cue, the selection,
 * the text, a composition's underline and the caret. Each test builds its box with MakeBox, paints
 * it with or without the focus, strips the clip with Inside and compares the remaining ops by
 * index, so the drawing order is checked too. Expected x positions come from Width, measured in
 * the box's own font.
 */
#include "screen/EditBoxView.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/RecordingCanvas.h"
#include "screen/Kit.h"
#include "screen/PanelFixture.h"
#include "state/AppState.h"

namespace launcher {
namespace {

using test::SameColor;
using test::SameRect;

constexpr Rect Area{530, 219, 860, 239};

// The caret and the anchor are offsets into the text; equal ones mean that nothing is selected.
EditBox MakeBox(WideView text, size_t caret, size_t anchor, WideView composition = u"") {
    EditBox box;
    box.id = TargetServerEdit;
    box.text = WideString(text);
    box.cue = u"vd. https://play.example.org";
    box.caret = caret;
    box.anchor = anchor;
    box.composition = WideString(composition);
    box.box = Area;
    box.visible = true;
    return box;
}

class EditBoxViewTest : public test::PanelTest {
protected:
    std::vector<DrawOp> Paint(const EditBox& box, bool focused) {
        return PanelTest::Paint([&](Kit& kit) { DrawEditBox(kit, box, focused); });
    }

    float Width(WideView text) {
        return Measure([text](Kit& kit) { return MeasureTextWidth(kit, text, EditFont); });
    }

    // Checks that the ops are clipped to the box and gives the ops between the clip's ends.
    static std::vector<DrawOp> Inside(const std::vector<DrawOp>& ops) {
        EXPECT_GE(ops.size(), 2u);
        // EXPECT_GE records the failure but goes on, so this return is needed: with fewer than two
        // ops, begin() + 1 to end() - 1 would not be a valid range.
        if (ops.size() < 2) return {};
        EXPECT_EQ(ops.front().kind, DrawOp::Kind::PushClip);
        EXPECT_TRUE(SameRect(ops.front().rect, Area));
        EXPECT_EQ(ops.back().kind, DrawOp::Kind::PopClip);
        return std::vector<DrawOp>(ops.begin() + 1, ops.end() - 1);
    }

    // The caret is one Dip wide and stops one Dip short of the box at top and bottom, so in Area
    // it runs from y 220 to 238.
    static void ExpectCaret(const DrawOp& op, float x) {
        EXPECT_EQ(op.kind, DrawOp::Kind::FillRect);
        EXPECT_TRUE(SameRect(op.rect, Rect{x, Area.top + 1, x + 1, Area.bottom - 1}))
            << op.rect.left << " " << x;
        EXPECT_TRUE(SameColor(op.color, Ink));
    }
};

TEST_F(EditBoxViewTest, CueWhileEmptyFocusedOrNot) {
    for (const bool focused : {false, true}) {
        const auto inside = Inside(Paint(MakeBox(u"", 0, 0), focused));
        ASSERT_EQ(inside.size(), focused ? 2u : 1u);
        EXPECT_EQ(inside[0].kind, DrawOp::Kind::Text);
        EXPECT_EQ(inside[0].text, u"vd. https://play.example.org");
        EXPECT_TRUE(SameColor(inside[0].color, InkMuted));
        EXPECT_TRUE(SameRect(inside[0].rect, Area));
        EXPECT_EQ(inside[0].paraAlign, ParaAlign::Center);
        if (focused) ExpectCaret(inside[1], Area.left);
    }
}

TEST_F(EditBoxViewTest, TextSelectionAndCaretScrolled) {
    // The caret at 5 lies before the anchor at 11, a selection made backwards: the highlight
    // covers " world" and the caret stands at its left end.
    EditBox box = MakeBox(u"hello world", 5, 11);
    box.scroll = 10;
    // Scrolling by 10 starts the text at 530 - 10 = 520, left of the box, where the clip cuts it
    // off.
    const float origin = Area.left - 10;

    const auto focused = Inside(Paint(box, true));
    ASSERT_EQ(focused.size(), 3u);
    EXPECT_EQ(focused[0].kind, DrawOp::Kind::FillRect);
    EXPECT_TRUE(SameRect(focused[0].rect, Rect{origin + Width(u"hello"), Area.top,
                                               origin + Width(u"hello world"), Area.bottom}));
    EXPECT_TRUE(SameColor(focused[0].color, Rgb(0xE8BC68, 0.35f)));
    const DrawOp& text = focused[1];
    EXPECT_EQ(text.kind, DrawOp::Kind::Text);
    EXPECT_EQ(text.text, u"hello world");
    EXPECT_EQ(text.font.family, u"Segoe UI");
    EXPECT_FLOAT_EQ(text.font.size, 14);
    EXPECT_EQ(text.font.weight, 400);
    EXPECT_TRUE(SameColor(text.color, Ink));
    EXPECT_FLOAT_EQ(text.rect.left, origin);
    EXPECT_FALSE(text.wrap);
    ExpectCaret(focused[2], origin + Width(u"hello"));

    // Without the focus only the text is drawn.
    const auto unfocused = Inside(Paint(box, false));
    ASSERT_EQ(unfocused.size(), 1u);
    EXPECT_EQ(unfocused[0].text, u"hello world");
}

TEST_F(EditBoxViewTest, CompositionUnderlinedAtTheCaret) {
    // "xy" is spliced in at offset 1 of "ab", giving "axyb"; the underline covers just those two
    // letters and the caret moves behind them.
    const auto inside = Inside(Paint(MakeBox(u"ab", 1, 1, u"xy"), true));
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0].text, u"axyb");
    EXPECT_TRUE(SameColor(inside[0].color, Ink));
    EXPECT_EQ(inside[1].kind, DrawOp::Kind::FillRect);
    EXPECT_TRUE(SameRect(inside[1].rect, Rect{Area.left + Width(u"a"), Area.bottom - 2,
                                              Area.left + Width(u"axy"), Area.bottom - 1}));
    ExpectCaret(inside[2], Area.left + Width(u"axy"));

    // A composition in an empty box hides the cue.
    const auto composing = Inside(Paint(MakeBox(u"", 0, 0, u"ti"), false));
    ASSERT_EQ(composing.size(), 2u);
    EXPECT_EQ(composing[0].text, u"ti");
}

}  // namespace
}  // namespace launcher
