// Playing without a mouse: the keys (and a game controller, through them) move a focus over the
// window's targets in reading order, press the focused one, and step a focused volume slider.
#pragma once

#include <cstdint>
#include <vector>
#include "state/AppState.h"

namespace launcher {

// The enabled targets of the last frame in the order the focus visits them: the header, the news,
// the server's refresh, the tools, then the action bar; with the dialog open, its targets with the
// two edit boxes after the game language.
std::vector<int32_t> FocusOrder(const AppState& app);

// True for the header's "more" target and the links: what the links' menu opens from and holds.
bool IsLinksMenuPart(int32_t id);
// The item that has the focus now: an edit box with the text focus, else the focused target; 0
// for none.
int32_t FocusedItem(const AppState& app);

// Moves the focus to the next (or previous) target, round the end; an edit box it reaches takes
// the text focus with its whole text selected, and one it leaves gives it up. The links' menu
// closes once the focus leaves it and its "more" target.
void MoveKeyFocus(AppState& app, bool backwards);

// Moves the focus to item `id` of the focus order, as MoveKeyFocus does.
void FocusItem(AppState& app, int32_t id);

// Puts the keyboard focus in the dialog's server address field, its text selected.
void FocusFirstDialogField(AppState& app);

// Presses the focused target as a click would; false when no target has the focus.
bool PressKeyFocus(AppState& app);

// Moves a focused volume slider one step; false when the focus is elsewhere.
bool StepFocusedSlider(AppState& app, int step);

}  // namespace launcher
