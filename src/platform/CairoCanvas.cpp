#include "platform/CairoCanvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/CairoIcons.h"
#include "platform/CanvasCalls.h"
#include "platform/LauncherFonts.h"
#include "platform/PixelMemory.h"
#include "platform/TextLayouts.h"

namespace launcher {

namespace {

void SetSource(cairo_t* cr, const Paint& paint) {
    if (!paint.gradient) {
        const Color& c = paint.color;
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        return;
    }
    const Gradient& g = *paint.gradient;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
    cairo_pattern_add_color_stop_rgba(pattern, 0, g.from.r, g.from.g, g.from.b, g.from.a);
    cairo_pattern_add_color_stop_rgba(pattern, 1, g.to.r, g.to.g, g.to.b, g.to.a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

void RoundedRectPath(cairo_t* cr, const Rect& r, float radius) {
    const double w = r.Width();
    const double h = r.Height();
    const double rad = std::clamp(static_cast<double>(radius), 0.0, std::min(w, h) / 2);
    if (rad <= 0) {
        cairo_rectangle(cr, r.left, r.top, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - rad, r.top + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.right - rad, r.bottom - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.left + rad, r.bottom - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.left + rad, r.top + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Copies every pixel of `from` onto `to`, a surface of the same size.
void CopyPixels(cairo_surface_t* from, cairo_surface_t* to) {
    cairo_surface_flush(from);
    cairo_surface_flush(to);
    const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(to)) *
                         static_cast<size_t>(cairo_image_surface_get_height(to));
    std::memcpy(cairo_image_surface_get_data(to), cairo_image_surface_get_data(from), bytes);
    cairo_surface_mark_dirty(to);
}

}  // namespace

struct CairoCanvas::State {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    std::unique_ptr<TextLayouts> layouts;  // of `pango`, which outlives them
    int clipDepth = 0;

    // The last layer drawn, kept with its key.
    uint64_t layerKey = 0;
    cairo_surface_t* layer = nullptr;

    // Drawing changes only a damaged area (BeginDamage): in pixels, and in Dips.
    bool damaged = false;
    PixelArea damagePixels;
    Rect damage;
    bool drawingLayer = false;  // a layer's own surface is drawn whole

    // A base being drawn (DrawBase), and its calls while they are only recorded.
    bool inBase = false;
    bool recording = false;
    std::vector<CanvasCall> calls;
    // The last base drawn from a Clear: its calls and the pixels they gave.
    std::vector<CanvasCall> keptCalls;
    cairo_surface_t* keptBase = nullptr;

    ~State() {
        if (keptBase) cairo_surface_destroy(keptBase);
        if (layer) cairo_surface_destroy(layer);
        layouts.reset();
        if (pango) g_object_unref(pango);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

namespace {

// Where a call's drawing lies against the damaged area.
enum class Reach { Outside, Inside, Across };

// Pixels are compared with a sliver of a Dip to spare, so that rounding never takes a call that
// touches the area for one that does not, nor one that reaches past it for one inside it.
Reach ReachOf(const CairoCanvas::State& s, const Rect& bounds) {
    if (!s.damaged || s.drawingLayer) return Reach::Inside;
    constexpr float Sliver = 1.0f / 64;
    const Rect& d = s.damage;
    if (bounds.right + Sliver <= d.left || bounds.left - Sliver >= d.right ||
        bounds.bottom + Sliver <= d.top || bounds.top - Sliver >= d.bottom) {
        return Reach::Outside;
    }
    if (bounds.left - Sliver >= d.left && bounds.right + Sliver <= d.right &&
        bounds.top - Sliver >= d.top && bounds.bottom + Sliver <= d.bottom) {
        return Reach::Inside;
    }
    return Reach::Across;
}

}  // namespace

// Makes a drawing call that changes nothing outside `bounds` (Dips) as a whole paint would make
// it: left out when it cannot reach the damaged area, made as it is when it lies inside it.
// Across the area's edge it is made as it is too, never under a clip of the area (Cairo lays
// out a path cut by a clip a little differently), and the pixels it changed outside the area
// are put back.
template <typename Draw>
void CairoCanvas::WithinDamage(const Rect& bounds, Draw&& draw) {
    State& s = *state_;
    switch (ReachOf(s, bounds)) {
    case Reach::Outside: return;
    case Reach::Inside: draw(); return;
    case Reach::Across: break;
    }
    const Rect outer{std::min(bounds.left, bounds.right), std::min(bounds.top, bounds.bottom),
                     std::max(bounds.left, bounds.right), std::max(bounds.top, bounds.bottom)};
    // One pixel more on each side, for the antialiasing of an edge that ends on a pixel's border.
    PixelArea kept = PixelsCovering(outer);
    kept.x = std::max(kept.x - 1, 0);
    kept.y = std::max(kept.y - 1, 0);
    kept.width = std::min(kept.width + 2, width_ - kept.x);
    kept.height = std::min(kept.height + 2, height_ - kept.y);
    cairo_surface_flush(s.surface);
    uint8_t* data = cairo_image_surface_get_data(s.surface);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s.surface));
    const size_t rowBytes = static_cast<size_t>(kept.width) * 4;
    std::vector<uint8_t> saved(rowBytes * static_cast<size_t>(kept.height));
    for (int y = 0; y < kept.height; ++y) {
        std::memcpy(&saved[rowBytes * static_cast<size_t>(y)],
                    data + stride * static_cast<size_t>(kept.y + y) + static_cast<size_t>(kept.x) * 4, rowBytes);
    }
    draw();
    cairo_surface_flush(s.surface);
    const PixelArea& area = s.damagePixels;
    for (int y = 0; y < kept.height; ++y) {
        const int row = kept.y + y;
        uint8_t* line = data + stride * static_cast<size_t>(row);
        const uint8_t* old = &saved[rowBytes * static_cast<size_t>(y)];
        if (row < area.y || row >= area.y + area.height) {
            std::memcpy(line + static_cast<size_t>(kept.x) * 4, old, rowBytes);
            continue;
        }
        const int left = std::clamp(area.x, kept.x, kept.x + kept.width);
        const int right = std::clamp(area.x + area.width, kept.x, kept.x + kept.width);
        std::memcpy(line + static_cast<size_t>(kept.x) * 4, old, static_cast<size_t>(left - kept.x) * 4);
        std::memcpy(line + static_cast<size_t>(right) * 4, old + static_cast<size_t>(right - kept.x) * 4,
                    static_cast<size_t>(kept.x + kept.width - right) * 4);
    }
    cairo_surface_mark_dirty(s.surface);
}

// Clear and layers paint the whole canvas with one source pixel per pixel, which a clip to whole
// pixels leaves exactly as it is.
template <typename Draw>
void CairoCanvas::PaintWithinDamage(Draw&& draw) {
    State& s = *state_;
    if (!s.damaged || s.drawingLayer) {
        draw();
        return;
    }
    cairo_t* cr = s.cr;
    cairo_save(cr);
    cairo_matrix_t dips;
    cairo_get_matrix(cr, &dips);
    cairo_identity_matrix(cr);
    const PixelArea& area = s.damagePixels;
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    cairo_set_matrix(cr, &dips);
    draw();
    cairo_restore(cr);
}

int DipsToPixels(float dips, uint32_t dpi) {
    return static_cast<int>(std::lround(dips * static_cast<float>(dpi) / 96.0f));
}

CairoCanvas::CairoCanvas(uint32_t dpi, int widthPx, int heightPx)
    : dpi_(dpi == 0 ? 96 : dpi), width_(std::max(widthPx, 1)), height_(std::max(heightPx, 1)),
      state_(std::make_unique<State>()) {
    state_->surface = NewPixelSurface(width_, height_);
    state_->cr = cairo_create(state_->surface);
    const double scale = dpi_ / 96.0;
    cairo_scale(state_->cr, scale, scale);

    state_->pango = pango_font_map_create_context(LauncherFontMap());
    pango_context_set_language(state_->pango, pango_language_from_string("vi-vn"));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(state_->pango, options);
    cairo_font_options_destroy(options);
    pango_cairo_update_context(state_->cr, state_->pango);
    state_->layouts = std::make_unique<TextLayouts>(state_->pango);
}

std::unique_ptr<CairoCanvas> CairoCanvas::ForClientArea(uint32_t dpi) {
    if (dpi == 0) dpi = 96;
    return std::make_unique<CairoCanvas>(dpi, DipsToPixels(CanvasWidthDips, dpi),
                                         DipsToPixels(CanvasHeightDips, dpi));
}

CairoCanvas::~CairoCanvas() = default;

const uint8_t* CairoCanvas::PixelData() {
    cairo_surface_flush(state_->surface);
    return cairo_image_surface_get_data(state_->surface);
}

int CairoCanvas::StrideBytes() const { return cairo_image_surface_get_stride(state_->surface); }

bool CairoCanvas::WritePng(const Path& path) {
    cairo_surface_flush(state_->surface);
    return cairo_surface_write_to_png(state_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

PixelArea CairoCanvas::PixelsCovering(const Rect& area) const {
    const double scale = dpi_ / 96.0;
    const int left = std::clamp(static_cast<int>(std::floor(area.left * scale)), 0, width_);
    const int top = std::clamp(static_cast<int>(std::floor(area.top * scale)), 0, height_);
    const int right = std::clamp(static_cast<int>(std::ceil(area.right * scale)), left, width_);
    const int bottom = std::clamp(static_cast<int>(std::ceil(area.bottom * scale)), top, height_);
    return PixelArea{left, top, right - left, bottom - top};
}

void CairoCanvas::BeginDamage(const PixelArea& area) {
    State& s = *state_;
    s.damaged = true;
    s.damagePixels = area;
    const float scale = static_cast<float>(dpi_) / 96.0f;
    s.damage = Rect{static_cast<float>(area.x) / scale, static_cast<float>(area.y) / scale,
                    static_cast<float>(area.x + area.width) / scale,
                    static_cast<float>(area.y + area.height) / scale};
}

void CairoCanvas::EndDamage() { state_->damaged = false; }

void CairoCanvas::Clear(Color color) {
    State& s = *state_;
    if (s.recording) {
        s.calls.push_back(CanvasCall{.kind = CanvasCall::Kind::Clear, .paint = color});
        return;
    }
    s.layouts->NextFrame();
    // A frame drawn without a base no longer needs the kept one (the dialog was closed).
    if (!s.inBase) DropKeptBase();
    PaintWithinDamage([&] {
        cairo_t* cr = s.cr;
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_paint(cr);
        cairo_restore(cr);
    });
}

void CairoCanvas::FillRoundedRect(const Rect& rect, float radius, const Paint& paint) {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    if (state_->recording) {
        state_->calls.push_back(CanvasCall{.kind = CanvasCall::Kind::FillRoundedRect, .rect = rect,
                                           .radius = radius, .paint = paint});
        return;
    }
    WithinDamage(rect, [&] {
        cairo_t* cr = state_->cr;
        RoundedRectPath(cr, rect, radius);
        SetSource(cr, paint);
        cairo_fill(cr);
    });
}

void CairoCanvas::StrokeRoundedRect(const Rect& rect, float radius, Color color, float width) {
    const float half = width / 2;
    const Rect inset{rect.left + half, rect.top + half, rect.right - half, rect.bottom - half};
    if (inset.Width() < 0 || inset.Height() < 0) return;
    if (state_->recording) {
        state_->calls.push_back(CanvasCall{.kind = CanvasCall::Kind::StrokeRoundedRect, .rect = rect,
                                           .radius = radius, .width = width, .paint = color});
        return;
    }
    WithinDamage(rect, [&] {
        cairo_t* cr = state_->cr;
        RoundedRectPath(cr, inset, radius);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    });
}

void CairoCanvas::FillEllipse(PointF center, float radiusX, float radiusY, Color color) {
    if (radiusX <= 0 || radiusY <= 0) return;
    if (state_->recording) {
        state_->calls.push_back(CanvasCall{.kind = CanvasCall::Kind::FillEllipse, .paint = color,
                                           .point = center, .radii = PointF{radiusX, radiusY}});
        return;
    }
    const Rect bounds{center.x - radiusX, center.y - radiusY, center.x + radiusX, center.y + radiusY};
    WithinDamage(bounds, [&] {
        cairo_t* cr = state_->cr;
        cairo_save(cr);
        cairo_translate(cr, center.x, center.y);
        cairo_scale(cr, radiusX, radiusY);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_fill(cr);
    });
}

float CairoCanvas::DrawText(const TextBlock& text, PointF origin, const Paint& paint) {
    const TextLayouts::Entry& laid = state_->layouts->Get(text);
    const float height = static_cast<float>(laid.logical.height) / PANGO_SCALE;
    if (state_->recording) {
        state_->calls.push_back(
            CanvasCall{.kind = CanvasCall::Kind::DrawText, .paint = paint, .point = origin, .text = text});
        return height;
    }
    const float boxHeight = std::max(text.maxHeight, 1.0f);
    const float boxWidth = std::max(text.maxWidth, 1.0f);
    float y = origin.y;
    if (text.paraAlign == ParaAlign::Center) y += (boxHeight - height) / 2;
    if (text.paraAlign == ParaAlign::Far) y += boxHeight - height;
    WithinDamage(Rect{origin.x, origin.y, origin.x + boxWidth, origin.y + boxHeight}, [&] {
        cairo_t* cr = state_->cr;
        cairo_save(cr);
        cairo_rectangle(cr, origin.x, origin.y, boxWidth, boxHeight);
        cairo_clip(cr);
        SetSource(cr, paint);
        cairo_move_to(cr, origin.x, y);
        pango_cairo_show_layout(cr, laid.layout);
        cairo_restore(cr);
    });
    return height;
}

PointF CairoCanvas::MeasureText(const TextBlock& text) {
    const PangoRectangle& logical = state_->layouts->Get(text).logical;
    return PointF{static_cast<float>(logical.width) / PANGO_SCALE,
                  static_cast<float>(logical.height) / PANGO_SCALE};
}

void CairoCanvas::DrawIcon(char32_t codePoint, float size, const Rect& box, Color color) {
    if (size <= 0) return;
    if (state_->recording) {
        state_->calls.push_back(CanvasCall{.kind = CanvasCall::Kind::DrawIcon, .rect = box, .radius = size,
                                           .paint = color, .codePoint = codePoint});
        return;
    }
    WithinDamage(box, [&] {
        cairo_t* cr = state_->cr;
        cairo_save(cr);
        cairo_rectangle(cr, box.left, box.top, box.Width(), box.Height());
        cairo_clip(cr);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        const double left = (box.left + box.right - size) / 2.0;
        const double top = (box.top + box.bottom - size) / 2.0;
        DrawVectorIcon(cr, codePoint, left, top, size);
        cairo_restore(cr);
    });
}

void CairoCanvas::DrawPicture(const Picture& picture, const Rect& dest) {
    if (picture.Empty() || dest.Width() <= 0 || dest.Height() <= 0) return;
    // A base keeps no pictures: it is drawn as it comes from here on, and not kept.
    if (state_->recording) StopRecording();
    const int x = DipsToPixels(dest.left, dpi_);
    const int y = DipsToPixels(dest.top, dpi_);
    const int w = std::max(DipsToPixels(dest.right, dpi_) - x, 1);
    const int h = std::max(DipsToPixels(dest.bottom, dpi_) - y, 1);

    // Scaled straight into the target on whole pixels. The background, the one picture drawn,
    // is drawn inside a kept layer, so the scaling is done once per picture and size.
    WithinDamage(dest, [&] {
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.pixels.data())),
            CAIRO_FORMAT_ARGB32, picture.width, picture.height, picture.width * 4);
        cairo_t* cr = state_->cr;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, static_cast<double>(w) / picture.width, static_cast<double>(h) / picture.height);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(source);
    });
}

void CairoCanvas::DrawLayer(uint64_t key, const std::function<void()>& draw) {
    State& s = *state_;
    // A recorded base shows its layer from the kept pixels, so it may show only one.
    if (s.recording && s.layer && s.layerKey != key) {
        for (const CanvasCall& call : s.calls) {
            if (call.kind == CanvasCall::Kind::DrawLayer) {
                StopRecording();
                break;
            }
        }
    }
    if (!s.layer || s.layerKey != key) {
        if (s.layer) cairo_surface_destroy(s.layer);
        // Draw into a surface of its own with the same scale, then keep it; what the layer draws
        // is never part of a recorded base.
        s.layer = NewPixelSurface(width_, height_);
        cairo_t* frame = s.cr;
        const bool recording = s.recording;
        s.recording = false;
        s.drawingLayer = true;
        s.cr = cairo_create(s.layer);
        cairo_scale(s.cr, dpi_ / 96.0, dpi_ / 96.0);
        draw();
        cairo_destroy(s.cr);
        s.cr = frame;
        s.drawingLayer = false;
        s.recording = recording;
        s.layerKey = key;
    }
    if (s.recording) {
        s.calls.push_back(CanvasCall{.kind = CanvasCall::Kind::DrawLayer, .layerKey = key});
        return;
    }
    PaintWithinDamage([&] {
        cairo_t* cr = s.cr;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, s.layer, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    });
}

void CairoCanvas::DrawBase(const std::function<void()>& draw) {
    State& s = *state_;
    // A base inside a base, under a clip or in a damaged area is drawn as it comes; the kept
    // base stays as it is.
    if (s.inBase || s.clipDepth > 0 || s.damaged) {
        const bool inBase = s.inBase;
        s.inBase = true;
        draw();
        s.inBase = inBase;
        return;
    }
    s.inBase = true;
    s.recording = true;
    s.calls.clear();
    draw();
    if (s.recording) {
        s.recording = false;
        ShowRecordedBase();
    }
    s.inBase = false;
}

void CairoCanvas::ShowRecordedBase() {
    State& s = *state_;
    std::vector<CanvasCall> calls = std::move(s.calls);
    s.calls.clear();
    // Only a base that starts by clearing the whole canvas gives the same pixels from the same
    // calls, whatever the canvas showed before.
    const bool fromClear = !calls.empty() && calls.front().kind == CanvasCall::Kind::Clear;
    if (fromClear && s.keptBase && calls == s.keptCalls) {
        CopyPixels(s.keptBase, s.surface);
        return;
    }
    for (const CanvasCall& call : calls) Replay(call, *this);
    if (!fromClear) {
        DropKeptBase();
        return;
    }
    if (!s.keptBase) s.keptBase = NewPixelSurface(width_, height_);
    CopyPixels(s.surface, s.keptBase);
    s.keptCalls = std::move(calls);
}

void CairoCanvas::StopRecording() {
    State& s = *state_;
    s.recording = false;
    std::vector<CanvasCall> calls = std::move(s.calls);
    s.calls.clear();
    for (const CanvasCall& call : calls) Replay(call, *this);
}

void CairoCanvas::DropKeptBase() {
    State& s = *state_;
    if (s.keptBase) cairo_surface_destroy(s.keptBase);
    s.keptBase = nullptr;
    s.keptCalls.clear();
}

void CairoCanvas::PushClip(const Rect& rect, bool aliased) {
    if (state_->recording) {
        state_->calls.push_back(CanvasCall{.kind = CanvasCall::Kind::PushClip, .rect = rect, .aliased = aliased});
        return;
    }
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    if (aliased) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, rect.left, rect.top, std::max(rect.Width(), 0.0f),
                    std::max(rect.Height(), 0.0f));
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    ++state_->clipDepth;
}

void CairoCanvas::PopClip() {
    if (state_->recording) {
        state_->calls.push_back(CanvasCall{.kind = CanvasCall::Kind::PopClip});
        return;
    }
    if (state_->clipDepth == 0) return;
    --state_->clipDepth;
    cairo_restore(state_->cr);
}

}  // namespace launcher
