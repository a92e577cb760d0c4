// One single-line edit box of the settings dialog: its text, caret, selection and composition.
// The dialog view draws it from these fields; the window's input handling edits them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Canvas.h"
#include "platform/Utf.h"

namespace launcher {

class EditBox {
public:
    int32_t id = 0;            // TargetServerEdit or TargetContentUrlEdit (screen/Targets.h)
    WideString text;           // at most MaxLength UTF-16 units, one line
    WideString cue;            // hint shown while the text is empty, focused or not
    size_t caret = 0;          // UTF-16 offset of the caret in text
    size_t anchor = 0;         // the other end of the selection; equal to caret when none
    WideString composition;    // text an input method is composing at the caret, not yet taken
    Rect box;                  // where the text goes, in Dips (inside the field frame)
    bool visible = false;
    float scroll = 0;          // Dips of the text scrolled out at the left to keep the caret seen
    Canvas* measure = nullptr;  // the canvas it measures its text on between frames (the window's);
                                // while it is null every text measures 0 Dips wide

    static constexpr size_t MaxLength = 255;
};

}  // namespace launcher
