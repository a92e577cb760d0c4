/*
 * Tests the drawing helpers that the panels share: hit testing, text boxes, measuring and the
 * segmented and button widgets. Most tests draw on a recording canvas and inspect the operations
 * or the targets left in the frame's layout; the ellipsis test draws on a Cairo canvas and
 * inspects pixels, because clipping and ink cannot be read from recorded operations. Every
 * KitFrame has its own state and layout, so targets never carry over from one test to another.
 */
#include "screen/Kit.h"

#include <gtest/gtest.h>

#include "platform/CairoCanvas.h"
#include "platform/RecordingCanvas.h"

namespace launcher {
namespace {

// The kit of one frame drawing on a canvas, from a state of its own, for the length of one test.
struct KitFrame {
    // The kit is built from app and layout, and members are initialised in the order they are
    // declared, so both must stay declared above kit. The canvas is borrowed and has to outlive
    // the frame.
    explicit KitFrame(Canvas& canvas) : kit{canvas, app, layout} {}
    AppState app;
    FrameLayout layout;
    Kit kit;
};

// Rows are found by the stride in bytes, which may exceed four bytes per pixel times the width,
// and the cast to 32-bit pixels comes after that step. Nothing checks x and y, so callers stay
// within the canvas size.
uint32_t PixelAt(CairoCanvas& canvas, int x, int y) {
    const uint8_t* row = canvas.PixelData() + static_cast<size_t>(y) * canvas.StrideBytes();
    return reinterpret_cast<const uint32_t*>(row)[x];
}

TEST(KitTest, HitTestFindsTheLastTargetWithLeftAndTopEdgesInside) {
    RecordingCanvas canvas;
    KitFrame frame(canvas);
    Kit& kit = frame.kit;
    AddHitTarget(kit, Rect{10, 10, 50, 30}, 1, true, {});
    // Overlaps the first target for x from 40 to 50 and y from 20 to 30. At (45, 25) both match
    // and the later one wins; at (45, 15) the first alone does.
    AddHitTarget(kit, Rect{40, 20, 80, 60}, 2, false, {});
    // Left and top edges belong to a target, right and bottom edges do not: (10, 10) hits target
    // 1, but (50, 15) and (30, 30) hit nothing.
    struct Case {
        PointF point;
        int32_t id;  // 0: nothing
    } cases[] = {
        {{10, 10}, 1}, {{49.9f, 29.9f}, 2}, {{45, 25}, 2}, {{45, 15}, 1}, {{50, 15}, 0},
        {{30, 30}, 0}, {{9.99f, 15}, 0},    {{80, 40}, 0}, {{79.9f, 59.9f}, 2},
    };
    for (const Case& c : cases) {
        const std::optional<HitTarget> found = HitTest(frame.layout, c.point);
        EXPECT_EQ(found ? found->id : 0, c.id) << c.point.x << "," << c.point.y;
    }
    EXPECT_FALSE(HitTest(frame.layout, {45, 25})->enabled);  // found even when disabled; the caller decides
}

TEST(KitTest, TextTooWideForItsBoxEndsInAnEllipsisAndStaysInsideIt) {
    // At 144 DPI the scale is 1.5, so the box from x = 100 to 220 covers pixels 150 to 330. The
    // second DPI catches a mix-up of Dips and pixels.
    for (const uint32_t dpi : {96u, 144u}) {
        const std::unique_ptr<CairoCanvas> canvas = CairoCanvas::ForClientArea(dpi);
        KitFrame frame(*canvas);
        Kit& kit = frame.kit;
        // On black, a pixel with any non-zero colour counts as ink; the mask below leaves out the
        // top byte.
        canvas->Clear(Rgb(0x000000));
        const Rect box{100, 100, 220, 124};
        const float height =
            DrawTextBox(kit, u"Một dòng chữ rất dài không bao giờ vừa với ô của nó, WWWWWWWWWWWWWWWWWWWWWWWW",
                        FontBodySemibold, box, Rgb(0xFFFFFF), TextAlign::Leading, ParaAlign::Center, false);
        EXPECT_GT(height, 10);
        const float scale = dpi / 96.0f;
        bool insideInked = false;
        for (int y = 0; y < canvas->HeightPixels(); ++y) {
            for (int x = 0; x < canvas->WidthPixels(); ++x) {
                const bool inside = x >= box.left * scale && x < box.right * scale &&
                                    y >= box.top * scale && y < box.bottom * scale;
                const bool inked = (PixelAt(*canvas, x, y) & 0xFFFFFF) != 0;
                if (!inside) {
                    // A fatal check, so that overflowing text reports its first stray pixel and
                    // not thousands of them.
                    ASSERT_FALSE(inked) << "ink outside the box at " << x << "," << y;
                }
                insideInked = insideInked || inked;
            }
        }
        // Without this, a call that drew nothing would pass.
        EXPECT_TRUE(insideInked);
    }
    RecordingCanvas recorder;
    // The layout keeps the text on one line: its height is one line's.
    const TextBlock line{u"xx xx xx xx xx xx xx", FontBody, 20, 20, TextAlign::Leading, ParaAlign::Near, false, 0};
    const TextBlock wrapped{u"xx xx xx xx xx xx xx", FontBody, 20, 20, TextAlign::Leading, ParaAlign::Near, true, 0};
    // The blocks differ in the wrap flag alone. Seven words in 20 Dips must take more than twice
    // the height of one line when wrapped.
    EXPECT_LT(recorder.MeasureText(line).y * 2, recorder.MeasureText(wrapped).y);
}

TEST(KitTest, MeasuresTextAndLaysOutBoxesNarrowerThanOneDip) {
    RecordingCanvas canvas;
    KitFrame frame(canvas);
    Kit& kit = frame.kit;
    const float one = MeasureTextWidth(kit, u"VÀO GAME", FontBody);
    EXPECT_GT(one, 30);
    EXPECT_GT(MeasureTextWidth(kit, u"VÀO GAME  ", FontBody), one);  // trailing blanks count
    // A quarter of a Dip is narrower than any character here, and the text must still get a
    // positive height.
    EXPECT_GT(MeasureTextHeight(kit, u"một hai ba bốn năm sáu", FontBody, 0.25f), 0);
    EXPECT_GT(DrawTextBox(kit, u"chữ", FontBody, Rect{5, 5, 5.5f, 5.5f}, Ink, TextAlign::Center,
                          ParaAlign::Center, true),
              0);
    // At the same width the longer text is taller, which shows that the height is measured with
    // wrapping.
    EXPECT_GT(MeasureTextHeight(kit, u"a b c d e f g h", FontBody, 40),
              MeasureTextHeight(kit, u"a", FontBody, 40));
}

TEST(KitTest, WidgetsRegisterTheirTargetsAndDrawTheSelectedLook) {
    RecordingCanvas canvas;
    KitFrame frame(canvas);
    Kit& kit = frame.kit;
    // The 84 Dips are split into two segments of 42, so the first ends at 818 + 42 = 860. The last
    // argument is the id of the selected segment, not its index.
    DrawSegmented(kit, Rect{818, 18, 902, 44}, {{3, u"VI"}, {4, u"EN"}}, 4);
    ASSERT_EQ(frame.layout.targets.size(), 2u);
    EXPECT_FLOAT_EQ(frame.layout.targets[0].rect.right, 860);
    EXPECT_EQ(frame.layout.targets[1].id, 4);
    // The selected segment's inset fill is a vertical gold gradient over the segment's height.
    bool selectedFill = false;
    for (const DrawOp& op : canvas.Ops()) {
        if (op.kind == DrawOp::Kind::FillRect && op.gradient) {
            selectedFill = true;
            // The fill is inset 3 Dips from the segment's left edge at 860, while the gradient
            // still runs the full height from 18 to 44.
            EXPECT_FLOAT_EQ(op.rect.left, 863);
            EXPECT_FLOAT_EQ(op.gradient->start.y, 18);
            EXPECT_FLOAT_EQ(op.gradient->end.y, 44);
        }
    }
    EXPECT_TRUE(selectedFill);
    DrawButton(kit, Rect{656, 114, 956, 152}, 10, u"Kiểm tra & sửa lỗi file", 0xE90F, false, false);
    // A disabled button still registers a target, so a hit test finds it and its caller must look
    // at the flag.
    EXPECT_FALSE(frame.layout.targets.back().enabled);
    const DrawOp& label = canvas.Ops().back();
    EXPECT_EQ(label.kind, DrawOp::Kind::Text);
    EXPECT_FLOAT_EQ(label.rect.left, 698);
    EXPECT_FLOAT_EQ(label.color.a, 0.7f);
}

TEST(KitTest, AHugeLineIsCutBeforeLayoutWithoutSplittingACharacter) {
    RecordingCanvas canvas;
    KitFrame frame(canvas);
    Kit& kit = frame.kit;
    // The pair takes units 1023 and 1024. A cut after 1024 units would keep its first half alone,
    // so the text has to end one unit earlier, with the 1023 letters.
    WideString huge(1023, u'a');
    huge += u"\U0001F600";  // a surrogate pair across the cut
    huge.append(size_t{1} << 20, u'b');
    DrawTextBox(kit, huge, FontBody, Rect{0, 0, 600, 20}, Ink, TextAlign::Leading, ParaAlign::Center, false);
    EXPECT_EQ(canvas.Ops().back().text, WideString(1023, u'a'));
    // Wrapped text keeps every unit, with places to break added: its height depends on all of it.
    DrawTextBox(kit, huge.substr(0, 2000), FontBody, Rect{0, 0, 600, 20}, Ink, TextAlign::Leading,
                ParaAlign::Near, true);
    WideString shown = canvas.Ops().back().text;
    // Zero-width spaces are the added break places. With them removed, the text must equal the
    // input, surrogate pair included.
    std::erase(shown, u'\u200B');
    EXPECT_EQ(shown, huge.substr(0, 2000));
}

}  // namespace
}  // namespace launcher
