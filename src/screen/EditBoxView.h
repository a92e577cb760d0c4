// Draws one edit box of the settings dialog from its fields: text, selection, caret, composition.
#pragma once

#include "state/EditBox.h"

namespace launcher {

// Draws `box` over the field frame painted under it, clipped to its `box` and scrolled left by
// its `scroll`: the text in EditFont and Ink, an input method's composition underlined at the
// caret, and the muted cue while there is neither text nor composition, focused or not. The
// selection and the caret are shown only while the box has the keyboard focus.
void DrawEditBox(const EditBox& box, bool focused);

}  // namespace launcher
