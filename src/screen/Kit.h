// The drawing kit every panel paints with: text in a box, measured text, shapes, gradients,
// icons, the common widgets, and the hit targets through which painting tells the input handling
// where the clickable things are. Every call draws on the canvas of the Kit it is given and never
// knows which backend stands behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Utf.h"
#include "state/AppState.h"
#include "state/FrameLayout.h"

namespace launcher {

// ---- Palette and fonts -----------------------------------------------------------------------

inline constexpr Color Gold = Rgb(0xE8BC68);
inline constexpr Color GoldDeep = Rgb(0xB07A22);
inline constexpr Color Ink = Rgb(0xF0E8D8);
inline constexpr Color InkMuted = Rgb(0xACA08C);
inline constexpr Color CardFill = Rgb(0x0E0B09, 0.8f);
inline constexpr Color GoldHairline = Rgb(0xE8BC68, 0.3f);
inline constexpr Color Alert = Rgb(0xFF7058);
inline constexpr Color Online = Rgb(0x60D67A);

// The families the panels' text is set in, sans and serif; the platform maps each to the faces it
// has.
inline constexpr char16_t SansFamily[] = u"Segoe UI";
inline constexpr char16_t SerifFamily[] = u"Georgia";

inline constexpr FontSpec FontBody{SansFamily, 13, 400};
inline constexpr FontSpec FontSmall{SansFamily, 11.5f, 400};
inline constexpr FontSpec FontBodySemibold{SansFamily, 13, 600};
inline constexpr FontSpec FontLabel{SansFamily, 11, 700};
inline constexpr FontSpec FontTitle{SansFamily, 15.5f, 600};

// ---- What a frame laid out --------------------------------------------------------------------

// The last registered target containing the point (left and top inclusive), enabled or not.
std::optional<HitTarget> HitTest(const FrameLayout& layout, PointF point);

// ---- The kit of one frame --------------------------------------------------------------------

// What every kit call and panel is given: the canvas the frame draws on, the state it shows and
// the layout it fills.
struct Kit {
    Canvas& canvas;
    const AppState& app;
    FrameLayout& layout;
};

// Registers a clickable box, with what a screen reader is told of it.
void AddHitTarget(Kit& kit, const Rect& rect, int32_t id, bool enabled, Accessible accessible);
// Registers a thing a screen reader reads that is not clicked (ids ReadableStatusLine and on, or
// an edit box's).
void AddReadable(Kit& kit, const Rect& rect, int32_t id, Accessible accessible);
// The common case: an object told by its role and its name (on one line, cut to a line's worth).
Accessible Named(AccessibleRole role, WideView name, bool checked = false);

// ---- Primitives ------------------------------------------------------------------------------

// Draws the text laid out in `rect` (wrapped, or on one line cut with an ellipsis), clipped to
// the box, and gives the height of the laid out text (0 when it could not be laid out).
float DrawTextBox(Kit& kit, WideView text, const FontSpec& font, const Rect& rect, const Paint& paint,
                  TextAlign align, ParaAlign paraAlign, bool wrap, float spacing = 0);
// Draws the text wrapped in `rect`, leading and from the top, on at most `maxLines` lines: the
// last one kept ends in an ellipsis when the text goes on.
float DrawTextLines(Kit& kit, WideView text, const FontSpec& font, const Rect& rect, const Paint& paint,
                    int maxLines);
// Height of the text wrapped to `width`.
float MeasureTextHeight(Kit& kit, WideView text, const FontSpec& font, float width);
// Width of the text on one line, trailing blanks included.
float MeasureTextWidth(Kit& kit, WideView text, const FontSpec& font);

void FillRoundedRect(Kit& kit, const Rect& rect, float radius, const Paint& paint);
// The outline lies inside `rect`.
void StrokeRoundedRect(Kit& kit, const Rect& rect, float radius, Color color, float width);
void FillRect(Kit& kit, const Rect& rect, const Paint& paint);
void FillCircle(Kit& kit, PointF center, float radiusX, float radiusY, Color color);
Gradient MakeLinearGradient(PointF start, PointF end, Color color0, Color color1);
// The icon of `codePoint`, `size` Dips, centred in `rect`.
void DrawIconGlyph(Kit& kit, char32_t codePoint, float size, const Rect& rect, Color color);

// ---- Widgets ---------------------------------------------------------------------------------

// Upper-case gold label 18 Dips high.
void DrawSectionLabel(Kit& kit, WideView text, float x, float y, float width);
// Dark rounded panel with a gold hairline.
void DrawCard(Kit& kit, const Rect& rect);
// A switch at the right end of `rect`; the whole rect is its target, a check box named `name`.
void DrawToggle(Kit& kit, const Rect& rect, int32_t targetId, bool on, WideView name);

struct SegmentOption {
    SegmentOption(int32_t optionId, WideString optionLabel, WideString optionSpoken = {})
        : id(optionId), label(std::move(optionLabel)), spoken(std::move(optionSpoken)) {}
    int32_t id = 0;
    WideString label;
    WideString spoken;  // what a screen reader says for it when the label is short for it
};
// A row of equal segments, each a radio button; the one whose id is `selectedId` is filled gold.
void DrawSegmented(Kit& kit, const Rect& rect, const std::vector<SegmentOption>& options, int32_t selectedId);
// The common push button; `iconCodePoint` 0 means no icon.
void DrawButton(Kit& kit, const Rect& rect, int32_t targetId, WideView label, char32_t iconCodePoint,
                bool enabled, bool primary);

}  // namespace launcher
