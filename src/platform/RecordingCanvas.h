// A canvas that keeps every call as a display list, for tests and for checking a frame by eye.
// Text is measured by the real text engine, so the recorded geometry is the painted one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Canvas.h"

namespace launcher {

// One recorded call. Only the fields of its kind are meaningful.
struct DrawOp {
    enum class Kind { Clear, FillRect, StrokeRect, FillEllipse, Text, Icon, Picture, PushClip, PopClip };
    Kind kind = Kind::Clear;
    Rect rect;                         // shapes, the text's box, the icon's box, the picture, clips
    float radius = 0;                  // corner radius of rectangles
    float strokeWidth = 0;
    Color color;                       // the solid colour (the first stop's colour for gradients)
    std::optional<Gradient> gradient;
    PointF center;                     // ellipses
    float radiusX = 0;
    float radiusY = 0;
    WideString text;
    FontSpec font;                     // the family as the Screen names it
    TextAlign align = TextAlign::Leading;
    ParaAlign paraAlign = ParaAlign::Near;
    bool wrap = false;
    float spacing = 0;
    int maxLines = 0;
    float textHeight = 0;              // the laid out height DrawText returned
    char32_t codePoint = 0;            // icons
    float size = 0;                    // icon size
    bool aliased = false;              // clips
};

class RecordingCanvas final : public Canvas {
public:
    explicit RecordingCanvas(uint32_t dpi = 96);
    ~RecordingCanvas() override;

    const std::vector<DrawOp>& Ops() const { return ops_; }
    void ClearOps() { ops_.clear(); }

    uint32_t Dpi() const override { return dpi_; }
    void Clear(Color color) override;
    void FillRoundedRect(const Rect& rect, float radius, const Paint& paint) override;
    void StrokeRoundedRect(const Rect& rect, float radius, Color color, float width) override;
    void FillEllipse(PointF center, float radiusX, float radiusY, Color color) override;
    float DrawText(const TextBlock& text, PointF origin, const Paint& paint) override;
    PointF MeasureText(const TextBlock& text) override;
    void DrawIcon(char32_t codePoint, float size, const Rect& box, Color color) override;
    void DrawPicture(const Picture& picture, const Rect& dest) override;
    void PushClip(const Rect& rect, bool aliased) override;
    void PopClip() override;

private:
    uint32_t dpi_;
    std::vector<DrawOp> ops_;
    std::unique_ptr<Canvas> measurer_;  // a small Cairo canvas that lays the texts out
};

// The name of a kind as the display list writes it ("fillRect", "text", ...).
const char* DrawOpKindName(DrawOp::Kind kind);

}  // namespace launcher
