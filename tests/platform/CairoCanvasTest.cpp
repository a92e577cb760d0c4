#include "platform/CairoCanvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace launcher {
namespace {

// The canvas's pixels, row after row without padding.
std::vector<uint32_t> Pixels(CairoCanvas& canvas) {
    std::vector<uint32_t> pixels(static_cast<size_t>(canvas.WidthPixels()) * canvas.HeightPixels());
    const uint8_t* data = canvas.PixelData();
    for (int y = 0; y < canvas.HeightPixels(); ++y) {
        std::memcpy(&pixels[static_cast<size_t>(y) * canvas.WidthPixels()],
                    data + static_cast<size_t>(y) * canvas.StrideBytes(),
                    static_cast<size_t>(canvas.WidthPixels()) * 4);
    }
    return pixels;
}

// How many pixels of the two canvases differ.
size_t DifferentPixels(CairoCanvas& a, CairoCanvas& b) {
    const std::vector<uint32_t> first = Pixels(a);
    const std::vector<uint32_t> second = Pixels(b);
    if (first.size() != second.size()) return std::max(first.size(), second.size());
    size_t different = 0;
    for (size_t i = 0; i < first.size(); ++i) different += first[i] != second[i] ? 1 : 0;
    return different;
}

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
        kept.DrawText(SampleText(), PointF{4, 4}, Rgb(0xFFFFFF));
        for (const Case& c : cases) {
            TextBlock changed = SampleText();
            c.apply(changed);
            CairoCanvas fresh(dpi, 300, 100);
            fresh.Clear(Rgb(0x000000));
            const float freshHeight = fresh.DrawText(changed, PointF{4, 4}, Rgb(0xFFFFFF));
            const PointF freshSize = fresh.MeasureText(changed);
            for (int round = 0; round < 2; ++round) {
                kept.Clear(Rgb(0x000000));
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
        for (int i = 0; i < 3000; ++i) {
            TextBlock text = SampleText();
            text.wrap = false;
            text.maxWidth = 4000;
            text.text = u"máy chủ " + std::u16string(static_cast<size_t>(i % 97), u'W') +
                        Utf8ToUtf16(std::to_string(i));
            const float width = canvas.MeasureText(text).x;
            if (round == 0) {
                widths.push_back(width);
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
    longer.text = std::u16string(5000, u'a');
    TextBlock other = longer;
    other.text = std::u16string(6000, u'b');
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(canvas.MeasureText(longer).y, fresh.MeasureText(longer).y);
        EXPECT_EQ(canvas.MeasureText(other).y, fresh.MeasureText(other).y);
    }
    EXPECT_NE(fresh.MeasureText(longer).y, fresh.MeasureText(other).y);
}

}  // namespace
}  // namespace launcher
