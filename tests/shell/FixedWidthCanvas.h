// A canvas that only measures, giving every character the same width, so that edit box
// positions in the tests are plain arithmetic.
#pragma once

#include "platform/Canvas.h"

namespace launcher::test {

class FixedWidthCanvas final : public Canvas {
public:
    static constexpr float CharWidth = 8;

    uint32_t Dpi() const override { return 96; }
    void Clear(Color) override {}
    void FillRoundedRect(const Rect&, float, const Paint&) override {}
    void StrokeRoundedRect(const Rect&, float, Color, float) override {}
    void FillEllipse(PointF, float, float, Color) override {}
    float DrawText(const TextBlock&, PointF, const Paint&) override { return 16; }
    // Marks and the second half of a surrogate pair take no room of their own.
    PointF MeasureText(const TextBlock& text) override {
        float width = 0;
        for (const char16_t unit : text.text) {
            const bool mark = unit >= 0x0300 && unit <= 0x036F;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (!mark && !low) width += CharWidth;
        }
        return PointF{width, 16};
    }
    void DrawIcon(char32_t, float, const Rect&, Color) override {}
    void DrawPicture(const Picture&, const Rect&) override {}
    void PushClip(const Rect&, bool) override {}
    void PopClip() override {}
};

}  // namespace launcher::test
