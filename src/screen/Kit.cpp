/*
 * Turns the panels' drawing requests into canvas calls and fills the frame's layout with what can
 * be clicked or read aloud. Text goes through one helper that makes it fit to lay out, so
 * measuring and drawing treat the same string alike. The widgets register their targets while they
 * paint, and take their hover and pressed looks from the ids held in the app state. The order of
 * registration matters, because the hit test searches the targets from the last one back.
 */
#include "screen/Kit.h"

#include <algorithm>
#include <utility>

#include "screen/ShownText.h"
#include "state/AppState.h"

namespace launcher {

namespace {

// Every text is made fit to lay out before it reaches the canvas: a megabyte of text from outside
// (a news body, an error message, an address in config.ini) would otherwise cost seconds of
// shaping on every frame, and a line break in a one-line box would draw a second line over it.
TextBlock MakeTextBlock(WideView text, const FontSpec& font, float maxWidth, float maxHeight,
                        TextAlign align, ParaAlign paraAlign, bool wrap, float spacing) {
    TextBlock block;
    // Wrapped text is not cut here, so a caller with long text cuts it first, as the news blocks
    // do. One-line text is cut before OneLine runs, which keeps that pass short too.
    block.text = wrap ? Wrappable(text) : OneLine(CutWhole(text, MaxLineUnits));
    block.font = font;
    // A box can come out empty or inverted: DrawButton with an icon in a rect 40 wide leaves its
    // label 40 - 42 - 8 = -10, which becomes 1 here.
    block.maxWidth = std::max(maxWidth, 1.0f);
    block.maxHeight = std::max(maxHeight, 1.0f);
    block.align = align;
    block.paraAlign = paraAlign;
    block.wrap = wrap;
    block.spacing = spacing;
    return block;
}

}  // namespace

void AddHitTarget(Kit& kit, const Rect& rect, int32_t id, bool enabled, Accessible accessible) {
    kit.layout.targets.push_back(HitTarget{rect, id, enabled, std::move(accessible)});
}

void AddReadable(Kit& kit, const Rect& rect, int32_t id, Accessible accessible) {
    // Kept apart from the targets, so HitTest never returns a readable item.
    kit.layout.readable.push_back(ReadableItem{rect, id, std::move(accessible)});
}

Accessible Named(AccessibleRole role, WideView name, bool checked) {
    Accessible accessible;
    accessible.role = role;
    // A name from outside (a link's label, a locale in config.ini) is told on one line, at most
    // a line's worth of it.
    accessible.name = OneLine(CutWhole(name, MaxLineUnits));
    // What "checked" means depends on the role: on for a check box, chosen for a radio button,
    // active for a page tab.
    accessible.checked = checked;
    return accessible;
}

// Walks backwards so that where targets overlap, the one registered later, and so painted over the
// others, wins. A disabled target still stops the search and hides those beneath it; callers must
// look at its enabled flag. The result is a copy and outlives changes to the list.
std::optional<HitTarget> HitTest(const FrameLayout& layout, PointF point) {
    for (auto it = layout.targets.rbegin(); it != layout.targets.rend(); ++it) {
        if (it->rect.Contains(point)) return *it;
    }
    return std::nullopt;
}

float DrawTextBox(Kit& kit, WideView text, const FontSpec& font, const Rect& rect, const Paint& paint,
                  TextAlign align, ParaAlign paraAlign, bool wrap, float spacing) {
    const TextBlock block = MakeTextBlock(text, font, rect.Width(), rect.Height(), align,
                                          paraAlign, wrap, spacing);
    return kit.canvas.DrawText(block, PointF{rect.left, rect.top}, paint);
}

float DrawTextLines(Kit& kit, WideView text, const FontSpec& font, const Rect& rect, const Paint& paint,
                    int maxLines) {
    TextBlock block = MakeTextBlock(text, font, rect.Width(), rect.Height(), TextAlign::Leading,
                                    ParaAlign::Near, true, 0);
    block.maxLines = maxLines;
    return kit.canvas.DrawText(block, PointF{rect.left, rect.top}, paint);
}

float MeasureTextHeight(Kit& kit, WideView text, const FontSpec& font, float width) {
    // Wraps with no extra spacing, as DrawTextBox does by default, so a box built from this height
    // fits the text drawn at the same width and font. The 10000 is only a generous limit on the
    // height.
    const TextBlock block =
        MakeTextBlock(text, font, width, 10000, TextAlign::Leading, ParaAlign::Near, true, 0);
    return kit.canvas.MeasureText(block).y;
}

float MeasureTextWidth(Kit& kit, WideView text, const FontSpec& font) {
    // Letter spacing is not counted: a caller that draws with spacing adds it itself, as the news
    // tabs do with 0.8 per character.
    const TextBlock block =
        MakeTextBlock(text, font, 4000, 100, TextAlign::Leading, ParaAlign::Near, false, 0);
    return kit.canvas.MeasureText(block).x;
}

void FillRoundedRect(Kit& kit, const Rect& rect, float radius, const Paint& paint) {
    kit.canvas.FillRoundedRect(rect, radius, paint);
}

void StrokeRoundedRect(Kit& kit, const Rect& rect, float radius, Color color, float width) {
    kit.canvas.StrokeRoundedRect(rect, radius, color, width);
}

void FillRect(Kit& kit, const Rect& rect, const Paint& paint) { kit.canvas.FillRoundedRect(rect, 0, paint); }

void FillCircle(Kit& kit, PointF center, float radiusX, float radiusY, Color color) {
    kit.canvas.FillEllipse(center, radiusX, radiusY, color);
}

Gradient MakeLinearGradient(PointF start, PointF end, Color color0, Color color1) {
    return Gradient{start, end, color0, color1};
}

void DrawIconGlyph(Kit& kit, char32_t codePoint, float size, const Rect& rect, Color color) {
    kit.canvas.DrawIcon(codePoint, size, rect, color);
}

void DrawSectionLabel(Kit& kit, WideView text, float x, float y, float width) {
    DrawTextBox(kit, text, FontLabel, Rect{x, y, x + width, y + 18}, Gold, TextAlign::Leading,
                ParaAlign::Center, false, 1.2f);
}

void DrawCard(Kit& kit, const Rect& rect) {
    // The fill goes first, since the outline lies inside the same rect and would be painted over.
    FillRoundedRect(kit, rect, 6, CardFill);
    StrokeRoundedRect(kit, rect, 6, GoldHairline, 1);
}

void DrawToggle(Kit& kit, const Rect& rect, int32_t targetId, bool on, WideView name) {
    AddHitTarget(kit, rect, targetId, true, Named(AccessibleRole::CheckBox, name, on));
    const float midY = (rect.top + rect.bottom) / 2;
    // The track is 46 by 24 whatever the size of the rect, and radius 12 rounds its ends fully.
    // The knob's centre sits 12 from either end: with rect.right at 600 the track spans 554 to 600
    // and the knob is at 588 when on, 566 when off. Its radius of 9 leaves a rim of 3.
    const Rect track{rect.right - 46, midY - 12, rect.right, midY + 12};
    FillRoundedRect(kit, track, 12, on ? GoldDeep : Rgb(0xFFFFFF, 0.12f));
    StrokeRoundedRect(kit, track, 12, on ? Gold : GoldHairline, 1);
    FillCircle(kit, PointF{on ? rect.right - 12 : rect.right - 34, midY}, 9, 9, on ? Ink : InkMuted);
}

void DrawSegmented(Kit& kit, const Rect& rect, const std::vector<SegmentOption>& options,
                   int32_t selectedId) {
    FillRoundedRect(kit, rect, 4, Rgb(0xFFFFFF, 0.05f));
    StrokeRoundedRect(kit, rect, 4, GoldHairline, 1);
    // With no options only the empty frame is drawn, and the division below needs at least one.
    if (options.empty()) return;
    const float w = rect.Width() / static_cast<float>(options.size());
    for (size_t i = 0; i < options.size(); ++i) {
        const SegmentOption& option = options[i];
        // Both edges are computed from the index instead of a running sum, so neighbours share
        // exactly the same edge and no gap opens between their targets.
        const Rect segment{rect.left + static_cast<float>(i) * w, rect.top,
                           rect.left + static_cast<float>(i + 1) * w, rect.bottom};
        const bool selected = option.id == selectedId;
        // The option's id is also its target id, so it must not clash with other targets of the
        // frame. The target covers the whole segment, while the highlight is inset by 3.
        AddHitTarget(kit, segment, option.id, true,
                     Named(AccessibleRole::RadioButton, option.spoken.empty() ? option.label : option.spoken,
                           selected));
        const Rect inner{segment.left + 3, segment.top + 3, segment.right - 3, segment.bottom - 3};
        if (selected) {
            FillRoundedRect(kit, inner, 3,
                            MakeLinearGradient(PointF{0, segment.top}, PointF{0, segment.bottom},
                                               Rgb(0xF0C874), GoldDeep));
        } else if (option.id == kit.app.hoverTarget) {
            FillRoundedRect(kit, inner, 3, Rgb(0xFFFFFF, 0.08f));
        }
        DrawTextBox(kit, option.label, selected ? FontBodySemibold : FontBody, segment,
                    selected ? Rgb(0x1E1204) : Ink, TextAlign::Center, ParaAlign::Center, false);
    }
}

void DrawButton(Kit& kit, const Rect& rect, int32_t targetId, WideView label, char32_t iconCodePoint,
                bool enabled, bool primary) {
    AddHitTarget(kit, rect, targetId, enabled, Named(AccessibleRole::PushButton, label));
    const bool hovered = enabled && targetId == kit.app.hoverTarget;
    // The pressed look needs the pointer still over the button, so it goes when the pointer is
    // dragged off.
    const bool pressed = targetId == kit.app.pressedTarget && targetId == kit.app.hoverTarget;
    float alpha = primary ? (hovered ? 0.95f : 0.8f) : (hovered ? 0.12f : 0.06f);
    // A hovered primary button would reach 0.95 + 0.1 = 1.05, hence the cap; a hovered plain one
    // goes from 0.12 to 0.22.
    if (pressed) alpha = std::min(alpha + 0.1f, 1.0f);
    FillRoundedRect(kit, rect, 4, primary ? WithAlpha(GoldDeep, alpha) : Rgb(0xFFFFFF, alpha));
    StrokeRoundedRect(kit, rect, 4, hovered ? Rgb(0xE8BC68, 0.8f) : GoldHairline, 1);
    const Color textColor = !enabled ? Rgb(0x8C8273, 0.7f) : primary ? Rgb(0x1E1204) : Ink;
    if (iconCodePoint != 0) {
        // The icon has a column 24 wide and the label starts 8 after it, so a button 200 wide
        // leaves 150 for the label.
        DrawIconGlyph(kit, iconCodePoint, 15, Rect{rect.left + 10, rect.top, rect.left + 34, rect.bottom},
                      enabled ? Gold : textColor);
        DrawTextBox(kit, label, FontBody, Rect{rect.left + 42, rect.top, rect.right - 8, rect.bottom},
                    textColor, TextAlign::Leading, ParaAlign::Center, false);
    } else {
        DrawTextBox(kit, label, primary ? FontBodySemibold : FontBody, rect, textColor, TextAlign::Center,
                    ParaAlign::Center, false);
    }
}

}  // namespace launcher
