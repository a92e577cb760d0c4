// Editing one edit box: typing and pasting as one line of at most 255 UTF-16 units, caret moves
// by character and by word, Shift selection, deletion, the clipboard, an input method's
// composition, and placing the caret or selecting with the mouse. After each change the box
// scrolls so that the caret stays in view.
#pragma once

#include <cstddef>

#include "platform/Canvas.h"
#include "platform/Utf.h"
#include "shell/Input.h"
#include "state/EditBox.h"

namespace launcher {

// Replaces the text (made one line, cut to 255 units); the caret goes to its start, nothing is
// selected, no composition is left.
void SetEditText(EditBox& box, WideView text);

// Selects the whole text with the caret at its end.
void SelectAll(EditBox& box);

// Replaces the selection with `text` made one line and cut to the room left (never inside a
// surrogate pair); the caret goes after it.
void InsertText(EditBox& box, WideView text);

// The selected text; empty when nothing is selected.
WideString SelectedText(const EditBox& box);

// Handles an editing key (caret moves, Shift selection, Home/End, Ctrl word moves, Backspace,
// Delete, Ctrl+A/C/X/V and Ctrl/Shift+Insert, Shift+Delete). False for keys it does not handle.
bool EditKey(EditBox& box, Key key, KeyModifiers modifiers);

// Sets the input method's composition shown at the caret; empty ends it.
void SetComposition(EditBox& box, WideView text);

// The caret position nearest to window x (Dips), the scroll taken into account.
size_t CaretAt(const EditBox& box, float x);
// Places the caret at x; with `extend` the selection grows from its anchor.
void ClickAt(EditBox& box, float x, bool extend);
// Selects the word (or the run of spaces or punctuation) at x.
void SelectWordAt(EditBox& box, float x);

// Width of the first `length` units of the text on the measuring canvas, in Dips.
float TextWidthTo(const EditBox& box, size_t length);
// Moves `scroll` the least amount that shows the caret (and a composition) inside the box.
void ScrollToCaret(EditBox& box);

}  // namespace launcher
