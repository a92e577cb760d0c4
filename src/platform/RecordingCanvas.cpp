/*
 * Turns drawing calls into DrawOp records appended to one list in call order, without painting a
 * pixel. Each recording method starts from a default record of its kind, fills in the fields that
 * kind uses and moves it to the end of the list. Text also passes through a private Cairo canvas,
 * which supplies the height that callers lay out with. The list grows across frames until ClearOps
 * empties it.
 */
#include "platform/RecordingCanvas.h"

#include "platform/CairoCanvas.h"

namespace launcher {

namespace {

DrawOp Op(DrawOp::Kind kind) {
    DrawOp op;
    op.kind = kind;
    return op;
}

void SetPaint(DrawOp& op, const Paint& paint) {
    op.color = paint.color;
    op.gradient = paint.gradient;
}

}  // namespace

// A dpi of 0 becomes 96. The measurer takes dpi_, not the argument, so both agree; this relies on
// dpi_ being declared before measurer_.
RecordingCanvas::RecordingCanvas(uint32_t dpi)
    : dpi_(dpi == 0 ? 96 : dpi), measurer_(std::make_unique<CairoCanvas>(dpi_, 1, 1)) {}

RecordingCanvas::~RecordingCanvas() = default;

void RecordingCanvas::Clear(Color color) {
    DrawOp op = Op(DrawOp::Kind::Clear);
    op.color = color;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::FillRoundedRect(const Rect& rect, float radius, const Paint& paint) {
    DrawOp op = Op(DrawOp::Kind::FillRect);
    op.rect = rect;
    op.radius = radius;
    SetPaint(op, paint);
    ops_.push_back(std::move(op));
}

void RecordingCanvas::StrokeRoundedRect(const Rect& rect, float radius, Color color, float width) {
    DrawOp op = Op(DrawOp::Kind::StrokeRect);
    op.rect = rect;
    op.radius = radius;
    op.color = color;
    op.strokeWidth = width;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::FillEllipse(PointF center, float radiusX, float radiusY, Color color) {
    DrawOp op = Op(DrawOp::Kind::FillEllipse);
    op.center = center;
    op.radiusX = radiusX;
    op.radiusY = radiusY;
    // The bounding box is derived from centre and radii: centre (50, 40) with radii 10 and 5 gives
    // 40, 35, 60, 45.
    op.rect = Rect{center.x - radiusX, center.y - radiusY, center.x + radiusX, center.y + radiusY};
    op.color = color;
    ops_.push_back(std::move(op));
}

float RecordingCanvas::DrawText(const TextBlock& text, PointF origin, const Paint& paint) {
    DrawOp op = Op(DrawOp::Kind::Text);
    // This is the box offered to the text, not the space it fills; the laid out height goes to
    // textHeight.
    op.rect = Rect{origin.x, origin.y, origin.x + text.maxWidth, origin.y + text.maxHeight};
    SetPaint(op, paint);
    op.text = text.text;
    op.font = text.font;
    op.align = text.align;
    op.paraAlign = text.paraAlign;
    op.wrap = text.wrap;
    op.spacing = text.spacing;
    op.maxLines = text.maxLines;
    op.textHeight = measurer_->MeasureText(text).y;
    const float height = op.textHeight;
    ops_.push_back(std::move(op));
    return height;
}

PointF RecordingCanvas::MeasureText(const TextBlock& text) { return measurer_->MeasureText(text); }

void RecordingCanvas::DrawIcon(char32_t codePoint, float size, const Rect& box, Color color) {
    DrawOp op = Op(DrawOp::Kind::Icon);
    op.codePoint = codePoint;
    op.size = size;
    op.rect = box;
    op.color = color;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::DrawPicture(const Picture& picture, const Rect& dest) {
    // An empty picture leaves no record, so the list can be shorter than the number of calls.
    if (picture.Empty()) return;
    DrawOp op = Op(DrawOp::Kind::Picture);
    op.rect = dest;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::PushClip(const Rect& rect, bool aliased) {
    DrawOp op = Op(DrawOp::Kind::PushClip);
    // The rectangle is kept as passed, not intersected with the clips around it.
    op.rect = rect;
    op.aliased = aliased;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::PopClip() { ops_.push_back(Op(DrawOp::Kind::PopClip)); }

const char* DrawOpKindName(DrawOp::Kind kind) {
    switch (kind) {
    case DrawOp::Kind::Clear: return "clear";
    case DrawOp::Kind::FillRect: return "fillRect";
    case DrawOp::Kind::StrokeRect: return "strokeRect";
    case DrawOp::Kind::FillEllipse: return "fillEllipse";
    case DrawOp::Kind::Text: return "text";
    case DrawOp::Kind::Icon: return "icon";
    case DrawOp::Kind::Picture: return "picture";
    case DrawOp::Kind::PushClip: return "pushClip";
    case DrawOp::Kind::PopClip: return "popClip";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

}  // namespace launcher
