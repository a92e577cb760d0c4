// The launcher for a screen reader: the tree of objects it is told, built from the frame last
// painted, and what it asks of them.
#pragma once

#include "platform/Accessible.h"
#include "state/AppState.h"

namespace launcher {

// The window's objects in reading order, their focus following the keys' focus: while the dialog
// is open, the dialog and the language switch at the top, and the dialog's controls inside it.
AccessibleTree AccessibleTreeOf(const AppState& app);

// Presses, focuses or sets an object as the keys or the mouse would; the focus moves to what is
// pressed. A request for an object the frame does not offer (any more) does nothing.
void OnAccessibleRequest(AppState& app, const AccessibleRequest& request);

}  // namespace launcher
