// The small drawing surface the Screen paints on, in device-independent pixels (Dips, 1/96 inch).
// Two backends stand behind it: Cairo and Pango into an image surface, and a recorder that keeps
// every call as a display list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextHeights.h"
#include "platform/Utf.h"

namespace launcher {

struct PointF {
    float x = 0;
    float y = 0;
    bool operator==(const PointF&) const = default;
};

// Left, top, right and bottom in Dips.
struct Rect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    // Left and top inclusive, right and bottom exclusive.
    bool Contains(PointF p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

// Straight (not premultiplied) red, green, blue and alpha in 0..1.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
    bool operator==(const Color&) const = default;
};

// #RRGGBB with an alpha.
constexpr Color Rgb(uint32_t rgb, float alpha = 1) {
    return Color{((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
                 alpha};
}

constexpr Color WithAlpha(Color c, float alpha) { return Color{c.r, c.g, c.b, alpha}; }

// A family as the Screen names it ("Segoe UI", "Georgia"), a size in Dips and a weight 100..900.
struct FontSpec {
    WideView family;  // names a family for the life of the program: a literal
    float size = 13;
    int weight = 400;
    bool operator==(const FontSpec&) const = default;
};

enum class TextAlign : int { Leading = 0, Trailing = 1, Center = 2 };
enum class ParaAlign : int { Near = 0, Far = 1, Center = 2 };

// One text laid out in a box: wrapped at word boundaries, or kept on one line and cut with an
// ellipsis where it does not fit; `spacing` Dips are added after every character. A wrapped text
// with `maxLines` stops after that many lines, the last one ending in an ellipsis.
struct TextBlock {
    WideString text;
    FontSpec font;
    float maxWidth = 0;
    float maxHeight = 0;
    TextAlign align = TextAlign::Leading;
    ParaAlign paraAlign = ParaAlign::Near;
    bool wrap = false;
    float spacing = 0;
    int maxLines = 0;  // 0: as many lines as the text needs
    bool operator==(const TextBlock&) const = default;
};

// A two-stop linear gradient from `start` to `end` in window coordinates, clamped at both ends.
struct Gradient {
    PointF start;
    PointF end;
    Color from;
    Color to;
    bool operator==(const Gradient&) const = default;
};

// What a fill or a text is painted with: a solid colour, or a gradient when one is set.
struct Paint {
    Color color;
    std::optional<Gradient> gradient;
    Paint(Color c) : color(c) {}  // NOLINT: a colour is the usual paint
    Paint(const Gradient& g) : color(g.from), gradient(g) {}  // NOLINT
    bool operator==(const Paint&) const = default;
};

// A decoded picture: premultiplied ARGB32 pixels in native byte order, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint64_t serial = 0;  // tells decoded pictures apart, so a canvas may keep scaled copies
    bool Empty() const { return width <= 0 || height <= 0; }
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // The resolution the canvas paints at; one Dip is Dpi()/96 pixels.
    virtual uint32_t Dpi() const = 0;

    virtual void Clear(Color color) = 0;
    // Fills the rectangle with round corners of `radius` (0: square corners).
    virtual void FillRoundedRect(const Rect& rect, float radius, const Paint& paint) = 0;
    // Outlines the rectangle inset by width/2, so the stroke lies inside it.
    virtual void StrokeRoundedRect(const Rect& rect, float radius, Color color, float width) = 0;
    virtual void FillEllipse(PointF center, float radiusX, float radiusY, Color color) = 0;

    // Draws the text with its layout's origin at `origin`, clipped to the layout's box, and gives
    // the height of the laid out text; 0 when the text could not be laid out.
    virtual float DrawText(const TextBlock& text, PointF origin, const Paint& paint) = 0;
    // The width (trailing blanks included) and height of the laid out text.
    virtual PointF MeasureText(const TextBlock& text) = 0;

    // One icon of the launcher's own set, `size` Dips high, centred in `box`.
    virtual void DrawIcon(char32_t codePoint, float size, const Rect& box, Color color) = 0;

    // Draws the picture scaled into `dest` (which may reach outside the window).
    virtual void DrawPicture(const Picture& picture, const Rect& dest) = 0;

    // Draws what `draw` paints. A canvas may keep the result under `key` and, while the key stays
    // the same, show the kept pixels instead of drawing them again.
    virtual void DrawLayer(uint64_t key, const std::function<void()>& draw) {
        (void)key;
        draw();
    }

    // Draws what `draw` paints, which starts with a Clear: the part of a frame that stays the same
    // while what is drawn over it changes (the window under the settings dialog). A canvas may
    // keep the calls and the pixels they gave and, when the next base makes the same calls, show
    // the kept pixels instead of drawing them again.
    virtual void DrawBase(const std::function<void()>& draw) { draw(); }

    // Restricts drawing to `rect` until the matching PopClip; `aliased` snaps it to whole pixels.
    virtual void PushClip(const Rect& rect, bool aliased) = 0;
    virtual void PopClip() = 0;

    // The heights of wrapped texts measured on this canvas, for the painter to keep and reuse.
    TextHeights& KeptHeights() { return keptHeights_; }

private:
    TextHeights keptHeights_;
};

}  // namespace launcher
