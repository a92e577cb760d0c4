#include "screen/EditBoxView.h"

#include <algorithm>

#include "screen/Kit.h"
#include "state/AppState.h"

namespace launcher {

namespace {

constexpr Color SelectionFill = Rgb(0xE8BC68, 0.35f);
// As wide as the kit measures, so that the drawn line and the measured offsets agree; a line of
// at most 255 units at the edit font never reaches it.
constexpr float LineWidth = 4000;
constexpr float CaretWidth = 1;
constexpr float CaretInset = 1;
constexpr float UnderlineGap = 2;

// The x of a UTF-16 offset of a one-line text, from the start of the line: the width of the text
// before it, which is exact enough for a single line without letter spacing.
float OffsetX(Kit& kit, WideView line, size_t index) {
    return index == 0 ? 0 : MeasureTextWidth(kit, line.substr(0, index), EditFont);
}

void DrawCaret(Kit& kit, float x, const Rect& area) {
    FillRect(kit, Rect{x, area.top + CaretInset, x + CaretWidth, area.bottom - CaretInset}, Ink);
}

}  // namespace

void DrawEditBox(Kit& kit, const EditBox& box, bool focused) {
    const Rect& area = box.box;
    const size_t caret = std::min(box.caret, box.text.size());
    const size_t anchor = std::min(box.anchor, box.text.size());
    // The composition is shown where it will be inserted, before it is part of the text.
    WideString line = box.text;
    line.insert(caret, box.composition);

    kit.canvas.PushClip(area, true);
    if (line.empty()) {
        DrawTextBox(kit, box.cue, EditFont, area, InkMuted, TextAlign::Leading, ParaAlign::Center, false);
        if (focused) DrawCaret(kit, area.left, area);
        kit.canvas.PopClip();
        return;
    }

    const float origin = area.left - box.scroll;
    // While an input method composes, the composition stands for what replaces the selection.
    if (focused && anchor != caret && box.composition.empty()) {
        const size_t from = std::min(anchor, caret);
        const size_t to = std::max(anchor, caret);
        FillRect(
            kit,
            Rect{origin + OffsetX(kit, line, from), area.top, origin + OffsetX(kit, line, to), area.bottom},
            SelectionFill);
    }
    DrawTextBox(kit, line, EditFont, Rect{origin, area.top, origin + LineWidth, area.bottom}, Ink,
                TextAlign::Leading, ParaAlign::Center, false);
    const size_t compositionEnd = caret + box.composition.size();
    if (!box.composition.empty()) {
        FillRect(kit,
                 Rect{origin + OffsetX(kit, line, caret), area.bottom - UnderlineGap,
                      origin + OffsetX(kit, line, compositionEnd), area.bottom - UnderlineGap + 1},
                 Ink);
    }
    // The caret follows the composition, where the next typed character goes.
    if (focused) DrawCaret(kit, origin + OffsetX(kit, line, compositionEnd), area);
    kit.canvas.PopClip();
}

}  // namespace launcher
