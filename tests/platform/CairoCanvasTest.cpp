/*
 * Checks that what a canvas keeps between calls, such as laid-out texts and a frame's base, never
 * alters what is drawn, and that a paint limited to a damaged area matches a whole paint there.
 * The pixel tests make the same calls on a canvas with earlier work behind it and on a new one,
 * then compare exactly, so they need no stored pictures. SampleText supplies the text that cases
 * vary, and DrawScene draws a sample frame over the base that DrawSceneBase makes. Several tests
 * repeat at more than one DPI, where edges given in Dips fall differently on the pixels.
 */
#include "platform/CairoCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/CanvasPixels.h"

namespace launcher {
namespace {

using test::DifferentPixels;

// Returns a new copy at each call, so one case's change does not carry over into the next.
TextBlock SampleText() {
    TextBlock text;
    text.text = u"Đang tải bản cập nhật mới nhất của trò chơi";
    text.font = FontSpec{u"Segoe UI", 13, 400};
    text.maxWidth = 180;
    text.maxHeight = 60;
    text.wrap = true;
    return text;
}

TEST(CairoCanvasTest, AKeptLayoutNeverStandsInForAnotherTextFontWidthOrAlignment) {
    // Each case alters one property that must tell two texts apart. If the canvas ignored it when
    // looking for a kept layout, the case would get the sample's layout back. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* change;
        void (*apply)(TextBlock&);
    } cases[] = {
        {"text", [](TextBlock& t) { t.text += u"!"; }},
        {"family", [](TextBlock& t) { t.font.family = u"Georgia"; }},
        {"size", [](TextBlock& t) { t.font.size = 15; }},
        {"weight", [](TextBlock& t) { t.font.weight = 700; }},
        {"width", [](TextBlock& t) { t.maxWidth = 120; }},
        {"alignment", [](TextBlock& t) { t.align = TextAlign::Center; }},
        {"one line", [](TextBlock& t) { t.wrap = false; }},
        {"spacing", [](TextBlock& t) { t.spacing = 1.5f; }},
        {"box height", [](TextBlock& t) { t.maxHeight = 20; }},
        {"vertical alignment", [](TextBlock& t) { t.paraAlign = ParaAlign::Far; }},
    };
    for (const uint32_t dpi : {96u, 144u}) {
        // One canvas draws the sample, then every changed text, each twice; each drawing must be
        // what a canvas that never saw the others draws.
        CairoCanvas kept(dpi, 300, 100);
        kept.Clear(Rgb(0x000000));
        // The unchanged sample goes in first, so every case meets a kept layout that differs from
        // it in one property.
        kept.DrawText(SampleText(), PointF{4, 4}, Rgb(0xFFFFFF));
        for (const Case& c : cases) {
            TextBlock changed = SampleText();
            c.apply(changed);
            CairoCanvas fresh(dpi, 300, 100);
            fresh.Clear(Rgb(0x000000));
            const float freshHeight = fresh.DrawText(changed, PointF{4, 4}, Rgb(0xFFFFFF));
            const PointF freshSize = fresh.MeasureText(changed);
            // In the first round the changed text is new to this canvas, in the second it may come
            // from what was kept. Both must agree with the fresh canvas.
            for (int round = 0; round < 2; ++round) {
                kept.Clear(Rgb(0x000000));
                // Heights and sizes are compared without a tolerance, since both canvases have to
                // reach the very same numbers.
                EXPECT_EQ(kept.DrawText(changed, PointF{4, 4}, Rgb(0xFFFFFF)), freshHeight) << c.change;
                EXPECT_EQ(DifferentPixels(kept, fresh), 0u) << c.change << " at " << dpi << " DPI";
                EXPECT_EQ(kept.MeasureText(changed).x, freshSize.x) << c.change;
                EXPECT_EQ(kept.MeasureText(changed).y, freshSize.y) << c.change;
            }
        }
    }
}

TEST(CairoCanvasTest, ManyDifferentTextsKeepEachMeasurementRight) {
    // Far more texts than a canvas keeps: the set starts afresh without losing any answer.
    CairoCanvas canvas(96, 10, 10);
    CairoCanvas fresh(96, 10, 10);
    std::vector<float> widths;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2000; ++i) {
            TextBlock text = SampleText();
            // One line in a box 4000 Dips wide, so the measured width depends on the text and not
            // on wrapping.
            text.wrap = false;
            text.maxWidth = 4000;
            // The number at the end makes every text different, and the 0 to 96 letters before it
            // vary the width: i = 100 gives three W and then 100.
            text.text = u"máy chủ " + std::u16string(static_cast<size_t>(i % 97), u'W') +
                        Utf8ToUtf16(std::to_string(i));
            const float width = canvas.MeasureText(text).x;
            // The first round records each width and the second asks again, when early texts may
            // have been dropped and must be laid out anew.
            if (round == 0) {
                widths.push_back(width);
                // The second canvas measures just 0, 500, 1000 and 1500 of these, so its answers
                // do not come from a crowded set.
                if (i % 500 == 0) {
                    EXPECT_EQ(width, fresh.MeasureText(text).x) << i;
                }
            } else {
                EXPECT_EQ(width, widths[static_cast<size_t>(i)]) << i;
            }
        }
        canvas.Clear(Rgb(0x000000));
    }
    // Texts too long to keep are laid out each time, one after the other.
    TextBlock longer = SampleText();
    longer.maxWidth = 4000;
    longer.text = std::u16string(66000, u'a');
    TextBlock other = longer;
    other.text = std::u16string(70000, u'b');
    const float longerHeight = fresh.MeasureText(longer).y;
    const float otherHeight = fresh.MeasureText(other).y;
    // If the two heights were equal, one text standing in for the other would go unnoticed below.
    EXPECT_NE(longerHeight, otherHeight);
    // The two texts alternate, so a result left over from the call before would be the wrong one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(canvas.MeasureText(longer).y, longerHeight);
        EXPECT_EQ(canvas.MeasureText(other).y, otherHeight);
    }
}

// A base with every kind of call a frame makes; each field is something a test changes.
struct Scene {
    Color clear = Rgb(0x101010);
    // The key stands for the layer's content, so the case that changes the layer's colour changes
    // the key with it.
    uint64_t layerKey = 7;
    Color layerColor = Rgb(0x3060A0, 0.8f);
    Rect fill{20, 10, 140, 60};
    float radius = 6;
    Paint fillPaint = Gradient{PointF{20, 0}, PointF{140, 0}, Rgb(0xB07A22), Rgb(0xFFD682)};
    Color stroke = Rgb(0xE8BC68, 0.5f);
    float strokeWidth = 1;
    Rect clip{150, 0, 230, 40};
    PointF dot{190, 30};
    TextBlock text = SampleText();
    char32_t icon = 0xE8BB;
    Color over = Rgb(0x000000, 0.6f);  // drawn over the base, never part of it
};

// Kept apart from DrawScene so that a test can draw the same base directly, without DrawBase, as
// its reference.
void DrawSceneBase(Canvas& canvas, const Scene& scene) {
    canvas.Clear(scene.clear);
    canvas.DrawLayer(scene.layerKey, [&] {
        canvas.FillRoundedRect(Rect{0, 0, 300, 100}, 0, scene.layerColor);
    });
    canvas.FillRoundedRect(scene.fill, scene.radius, scene.fillPaint);
    canvas.StrokeRoundedRect(scene.fill, scene.radius, scene.stroke, scene.strokeWidth);
    // The ellipse below spans 160 to 220 across and 10 to 50 down, so this clip cuts off its part
    // below 40. Moving the clip's left edge to 170, as one case does, cuts off the left side as
    // well.
    canvas.PushClip(scene.clip, true);
    canvas.FillEllipse(scene.dot, 30, 20, Rgb(0x60D67A));
    canvas.PopClip();
    canvas.DrawText(scene.text, PointF{100, 40}, Rgb(0xF0E8D8));
    canvas.DrawIcon(scene.icon, 14, Rect{250, 60, 280, 90}, Rgb(0xFFFFFF));
}

// The overlay is drawn after DrawBase returns, so a change to it alone leaves the base's calls the
// same.
void DrawScene(Canvas& canvas, const Scene& scene) {
    canvas.DrawBase([&] { DrawSceneBase(canvas, scene); });
    canvas.FillRoundedRect(Rect{0, 50, 300, 100}, 0, scene.over);
}

TEST(CairoCanvasTest, AKeptBaseIsShownOnlyWhileItsCallsStayTheSame) {
    // The first and the last case leave the base alone, the others alter it, some by as little as
    // one colour step or one Dip. Showing the kept base for one of those would leave old pixels in
    // the picture.
    struct Case {
        const char* change;
        void (*apply)(Scene&);
    } cases[] = {
        {"nothing", [](Scene&) {}},
        {"clear colour", [](Scene& s) { s.clear = Rgb(0x101011); }},
        {"layer", [](Scene& s) { s.layerKey = 8, s.layerColor = Rgb(0xA06030, 0.8f); }},
        {"fill", [](Scene& s) { s.fill.right = 141; }},
        {"radius", [](Scene& s) { s.radius = 5; }},
        {"gradient", [](Scene& s) { s.fillPaint.gradient->end.x = 120; }},
        {"stroke colour", [](Scene& s) { s.stroke = Rgb(0xE8BC68, 0.6f); }},
        {"stroke width", [](Scene& s) { s.strokeWidth = 2; }},
        {"clip", [](Scene& s) { s.clip.left = 170; }},
        {"ellipse", [](Scene& s) { s.dot.y = 31; }},
        {"text", [](Scene& s) { s.text.text = u"Đang tải"; }},
        {"text box", [](Scene& s) { s.text.maxHeight = 10; }},
        {"icon", [](Scene& s) { s.icon = 0xE76C; }},
        {"what lies over it", [](Scene& s) { s.over = Rgb(0x000000, 0.3f); }},
    };
    for (const uint32_t dpi : {96u, 144u}) {
        // The canvas grows with the DPI: 300 by 100 Dips are 450 by 150 pixels at 144 DPI.
        CairoCanvas kept(dpi, DipsToPixels(300, dpi), DipsToPixels(100, dpi));
        for (const Case& c : cases) {
            Scene changed;
            c.apply(changed);
            // Each change follows the unchanged scene, whose base the canvas then keeps.
            DrawScene(kept, Scene{});
            DrawScene(kept, changed);
            // The reference is a new canvas that draws the base without DrawBase, so nothing kept
            // can get into it.
            CairoCanvas drawn(dpi, kept.WidthPixels(), kept.HeightPixels());
            DrawSceneBase(drawn, changed);
            drawn.FillRoundedRect(Rect{0, 50, 300, 100}, 0, changed.over);
            EXPECT_EQ(DifferentPixels(kept, drawn), 0u) << c.change << " at " << dpi << " DPI";
            // And the same base once more, now from the kept pixels.
            DrawScene(kept, changed);
            EXPECT_EQ(DifferentPixels(kept, drawn), 0u) << c.change << " again at " << dpi << " DPI";
        }
    }
}

TEST(CairoCanvasTest, ABaseThatDoesNotStartFromAClearIsDrawnOverWhatIsThereEachTime) {
    // Neither base wipes the whole canvas as its first call: one has no Clear, and in the other a
    // clip comes before it. The result therefore depends on what was there already.
    struct Case {
        const char* base;
        void (*draw)(Canvas&);
    } cases[] = {
        {"no clear", [](Canvas& c) { c.FillRoundedRect(Rect{10, 10, 60, 40}, 4, Rgb(0xFFFFFF, 0.5f)); }},
        {"a clip first",
         [](Canvas& c) {
             c.PushClip(Rect{0, 0, 50, 50}, false);
             c.Clear(Rgb(0x202020));
             c.PopClip();
         }},
    };
    for (const Case& c : cases) {
        CairoCanvas canvas(96, 100, 60);
        // The second colour shows whether pixels kept over the first one come back.
        for (const uint32_t under : {0x3060A0u, 0xA06030u}) {
            canvas.Clear(Rgb(under));
            canvas.DrawBase([&] { c.draw(canvas); });
            // The half-transparent rectangle adds to itself when drawn again, so putting back the
            // pixels of the first drawing would differ from the reference, which also draws twice.
            canvas.DrawBase([&] { c.draw(canvas); });
            CairoCanvas drawn(96, 100, 60);
            drawn.Clear(Rgb(under));
            c.draw(drawn);
            c.draw(drawn);
            EXPECT_EQ(DifferentPixels(canvas, drawn), 0u) << c.base << " over " << under;
        }
    }
}

TEST(CairoCanvasTest, ABaseWithAPictureOrASecondLayerIsDrawnAsItComes) {
    Picture picture;
    picture.width = 2;
    picture.height = 2;
    picture.pixels = {0xFF203040u, 0xFFFFFFFFu, 0xFF000000u, 0xFF806040u};
    picture.serial = 99;
    // The shade is used both before and after the second layer and the picture, so a stale piece
    // on either side of them would show.
    const auto draw = [&](Canvas& c, uint32_t shade) {
        c.Clear(Rgb(0x101010));
        c.DrawLayer(1, [&] { c.FillRoundedRect(Rect{0, 0, 50, 60}, 0, Rgb(0x3060A0)); });
        c.FillRoundedRect(Rect{10, 10, 90, 50}, 8, Rgb(shade, 0.5f));
        c.DrawLayer(2, [&] { c.FillRoundedRect(Rect{50, 0, 100, 60}, 0, Rgb(0xA06030, 0.5f)); });
        c.DrawPicture(picture, Rect{20, 20, 80, 40});
        c.FillRoundedRect(Rect{30, 5, 70, 55}, 4, Rgb(shade, 0.3f));
    };
    CairoCanvas canvas(144, 150, 90);
    // White comes twice, then green: the second drawing is where a kept base could be reused, the
    // third is where reusing it would be wrong.
    for (const uint32_t shade : {0xFFFFFFu, 0xFFFFFFu, 0x00FF00u}) {
        canvas.DrawBase([&] { draw(canvas, shade); });
        CairoCanvas drawn(144, 150, 90);
        draw(drawn, shade);
        EXPECT_EQ(DifferentPixels(canvas, drawn), 0u) << shade;
    }
}

TEST(CairoCanvasTest, ADamagedPaintChangesTheAreaAsAWholePaintWouldAndNothingElse) {
    // Shapes that end on, cross and stop just short of the area's edges, drawn in one colour
    // before and another after.
    const Rect area{40, 20, 160.4f, 70.7f};
    const auto draw = [&](Canvas& c, Color color) {
        c.Clear(Rgb(0x101010));
        c.DrawLayer(1, [&] { c.FillRoundedRect(Rect{0, 0, 200, 100}, 0, Rgb(0x3060A0, 0.7f)); });
        c.FillRoundedRect(Rect{10, 10, 40, 30}, 0, color);              // ends on the left edge
        c.FillRoundedRect(Rect{30.3f, 15.5f, 60.2f, 25.1f}, 3, color);  // crosses it
        c.StrokeRoundedRect(Rect{150, 60, 190, 95}, 6, color, 1.5f);      // crosses a corner
        c.FillEllipse(PointF{100, 75.2f}, 10, 4.6f, color);               // crosses the bottom
        // In Dips this starts 0.1 beyond the area, yet it shares the area's last pixel column: at
        // 96 DPI the area reaches to 161 and the shape begins within column 160. That column has
        // to be repainted with the new colour.
        c.FillRoundedRect(Rect{160.5f, 30, 190, 40}, 0, color);           // just right of it
        c.DrawIcon(0xE8BB, 12, Rect{30, 62, 45, 77}, color);
        TextBlock text;
        text.text = u"Đang tải 42%";
        text.font = FontSpec{u"Segoe UI", 13, 600};
        text.maxWidth = 90;
        text.maxHeight = 20;
        c.DrawText(text, PointF{120, 12}, color);                          // over the top right
        c.DrawText(text, PointF{60, 40}, color);                           // inside
        text.maxWidth = 39.9f;
        c.DrawText(text, PointF{0, 40}, color);                            // short of the left edge
    };
    for (const uint32_t dpi : {96u, 120u, 144u}) {
        const int width = DipsToPixels(200, dpi);
        const int height = DipsToPixels(100, dpi);
        CairoCanvas window(dpi, width, height);
        // A complete frame in the first colour comes first, so a stray change outside the area can
        // be seen. Both colours are partly transparent, so old pixels left beneath the new ones
        // would show too.
        draw(window, Rgb(0xE8BC68, 0.8f));
        const PixelArea pixels = window.PixelsCovering(area);
        window.BeginDamage(pixels);
        // The whole scene is drawn again, not just the shapes that meet the area, so the damage
        // alone has to hold back everything outside it.
        draw(window, Rgb(0x60D67A, 0.9f));
        window.EndDamage();

        CairoCanvas before(dpi, width, height);
        draw(before, Rgb(0xE8BC68, 0.8f));
        CairoCanvas after(dpi, width, height);
        draw(after, Rgb(0x60D67A, 0.9f));
        size_t wrong = 0;
        size_t changed = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The area is half open: pixels.x belongs to it, pixels.x + pixels.width does not.
                const bool inside = x >= pixels.x && x < pixels.x + pixels.width && y >= pixels.y &&
                                    y < pixels.y + pixels.height;
                // Rows lie StrideBytes apart, which can be more than the pixels of one row take,
                // so the step to row y is made in bytes and x then counts 32-bit pixels.
                const auto at = [&](CairoCanvas& c) {
                    return reinterpret_cast<const uint32_t*>(c.PixelData() + static_cast<size_t>(y) * c.StrideBytes())[x];
                };
                // Inside the area the pixel must be that of a whole new paint, outside it that of
                // the old frame.
                wrong += at(window) != at(inside ? after : before) ? 1 : 0;
                changed += inside && at(before) != at(after) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << dpi << " DPI";
        // Shows that the colour change really altered the area; with nothing changed, zero wrong
        // pixels would prove little.
        EXPECT_GT(changed, 100u) << dpi << " DPI";
        // The area covers every pixel the rectangle touches, and no more.
        EXPECT_EQ(pixels.x, static_cast<int>(std::floor(40 * dpi / 96.0)));
        EXPECT_EQ(pixels.x + pixels.width, static_cast<int>(std::ceil(160.4 * dpi / 96.0)));
        EXPECT_EQ(pixels.y + pixels.height, static_cast<int>(std::ceil(70.7 * dpi / 96.0)));
    }
}

}  // namespace
}  // namespace launcher
