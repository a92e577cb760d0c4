// Draws one edit box of the settings dialog from its fields: text, selection, caret, composition.
#pragma once

#include <cstdint>

#include "platform/Canvas.h"
#include "screen/Kit.h"
#include "screen/Targets.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher {

// The text of the edit boxes, in the kit's sans face.
inline constexpr FontSpec EditFont{SansFamily, 14, 400};

// The edit box of that id (TargetServerEdit, TargetContentUrlEdit, TargetGameFolderEdit); null for any other id and
// before the boxes exist.
inline EditBox* EditById(const AppState& state, int32_t id) {
    if (id == TargetServerEdit) return state.serverEdit;
    if (id == TargetContentUrlEdit) return state.contentUrlEdit;
    if (id == TargetGameFolderEdit) return state.gameFolderEdit;
    return nullptr;
}

// Draws `box` over the field frame painted under it, clipped to its `box` and scrolled left by
// its `scroll`: the text in EditFont and Ink, an input method's composition underlined at the
// caret, and the muted cue while there is neither text nor composition, focused or not. The
// selection and the caret are shown only while the box has the keyboard focus.
void DrawEditBox(Kit& kit, const EditBox& box, bool focused);

}  // namespace launcher
