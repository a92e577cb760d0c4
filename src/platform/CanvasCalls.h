// Calls of the canvas interface kept as values, so that a canvas can compare what one frame
// draws with what the last one drew, and make the calls again when they differ.
#pragma once

#include <cstdint>

#include "platform/Canvas.h"

namespace launcher {

// One drawing call with its arguments; only the fields of its kind are set.
struct CanvasCall {
    enum class Kind { Clear, FillRoundedRect, StrokeRoundedRect, FillEllipse, DrawText, DrawIcon, DrawLayer, PushClip, PopClip };
    Kind kind = Kind::Clear;
    Rect rect{};            // the rectangles, the icon's box and the clip
    float radius = 0;       // corner radius; the icon's size
    float width = 0;        // stroke width
    Paint paint{Color{}};   // fills and text; the colour of every other kind
    PointF point{};         // the text's origin, the ellipse's centre
    PointF radii{};         // the ellipse's radii
    TextBlock text{};
    char32_t codePoint = 0;  // icons
    bool aliased = false;    // clips
    uint64_t layerKey = 0;   // layers, whose pixels the canvas keeps under this key
    bool operator==(const CanvasCall&) const = default;
};

// Makes the call again on `canvas`. A layer is shown from the pixels the canvas keeps under its
// key, which must still be the canvas's last layer.
void Replay(const CanvasCall& call, Canvas& canvas);

}  // namespace launcher
