// The canvas that paints pixels: Cairo for shapes and pictures, Pango for text, into an image
// surface at a given DPI. The window shows its pixels; ze-render writes them to PNG. All canvases
// share one set of fonts, so they are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Canvas.h"
#include "platform/Files.h"

namespace launcher {

// The client area every frame covers.
inline constexpr float CanvasWidthDips = 1000;
inline constexpr float CanvasHeightDips = 620;

// Pixels for a length in Dips at `dpi`, to the nearest integer.
int DipsToPixels(float dips, uint32_t dpi);

// A rectangle of whole pixels.
struct PixelArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class CairoCanvas final : public Canvas {
public:
    // An image surface of widthPx × heightPx pixels on which one Dip is dpi/96 pixels.
    CairoCanvas(uint32_t dpi, int widthPx, int heightPx);
    // A surface for the whole client area, 1000 × 620 Dips, at `dpi`.
    static std::unique_ptr<CairoCanvas> ForClientArea(uint32_t dpi);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    int WidthPixels() const { return width_; }
    int HeightPixels() const { return height_; }
    // Premultiplied ARGB32 rows of StrideBytes() bytes each; valid until the next drawing call.
    const uint8_t* PixelData();
    int StrideBytes() const;
    // Writes the surface as a PNG file; false on failure.
    bool WritePng(const Path& path);

    // The whole pixels that `area` (Dips) touches, within the canvas.
    PixelArea PixelsCovering(const Rect& area) const;
    // Until EndDamage, drawing changes only the pixels of `area`: a frame painted over the last
    // one changes only what lies there, each pixel as a whole paint would leave it. Calls that
    // cannot reach the area are left out. A base is drawn as it comes meanwhile, and the kept one
    // stays.
    void BeginDamage(const PixelArea& area);
    void EndDamage();

    uint32_t Dpi() const override { return dpi_; }
    void Clear(Color color) override;
    void FillRoundedRect(const Rect& rect, float radius, const Paint& paint) override;
    void StrokeRoundedRect(const Rect& rect, float radius, Color color, float width) override;
    void FillEllipse(PointF center, float radiusX, float radiusY, Color color) override;
    float DrawText(const TextBlock& text, PointF origin, const Paint& paint) override;
    PointF MeasureText(const TextBlock& text) override;
    void DrawIcon(char32_t codePoint, float size, const Rect& box, Color color) override;
    void DrawPicture(const Picture& picture, const Rect& dest) override;
    void DrawLayer(uint64_t key, const std::function<void()>& draw) override;
    // Records the base's calls and compares them with the kept base's: the same calls show the
    // kept pixels, other calls are drawn and kept in their place.
    void DrawBase(const std::function<void()>& draw) override;
    void PushClip(const Rect& rect, bool aliased) override;
    void PopClip() override;

    struct State;

private:
    template <typename Draw>
    void WithinDamage(const Rect& bounds, Draw&& draw);
    template <typename Draw>
    void PaintWithinDamage(Draw&& draw);
    void ShowRecordedBase();
    // Draws the calls recorded so far and the rest of the base as it comes; the base is not kept.
    void StopRecording();
    void DropKeptBase();

    uint32_t dpi_;
    int width_;
    int height_;
    std::unique_ptr<State> state_;
};

}  // namespace launcher
