// The settings dialog drawn over the whole window from its working copies: display, sound, game
// language, the two address fields, close-on-play, where the settings are saved, and the buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/Kit.h"
#include "platform/Canvas.h"
#include "platform/Utf.h"

namespace launcher {

// The frames of the two edit boxes; the input handling places the boxes inside them.
inline constexpr Rect ServerFieldRect{520, 212, 870, 246};
inline constexpr Rect ContentUrlFieldRect{520, 282, 870, 316};
// Where the paths of the saved files stand otherwise.
inline constexpr Rect GameFolderFieldRect{520, 398, 870, 432};

// Draws the dialog with its targets; PaintFrame has emptied the layout's targets before, so only
// the dialog can be clicked. Lays out the volume sliders' tracks.
void DrawSettingsDialog(Kit& kit);

// The dialog in two parts, which DrawSettingsDialog draws one after the other: the backdrop (the
// veil over the window, the dialog's box and its title), which stays the same while the dialog
// is used, and the controls with their targets.
void DrawSettingsBackdrop(Kit& kit);
void DrawSettingsControls(Kit& kit);

// A muted one-line label 350 x 20 Dips at (x, y).
void DrawRowLabel(Kit& kit, WideView text, float x, float y);

// The dark frame of an edit box, outlined in gold while the box `editId` has the keyboard focus.
void DrawFieldFrame(Kit& kit, const Rect& rect, int32_t editId);

// A volume slider for a value 0..10 (index 0 sound, 1 music); lays out its track for dragging.
void DrawVolumeSlider(Kit& kit, const Rect& rect, int32_t targetId, int index, int32_t value, WideView name);

// The value 0..10 that the mouse at `x` sets on a volume slider whose track the layout gave;
// nothing for a track not painted yet (no length to map onto) or an x that is not a number.
std::optional<int32_t> SliderValueAt(const Rect& track, float x);

// The game languages offered, as (code, label): Vietnamese, English, and the dialog's locale when
// it is another non-empty code, so that an unusual value stays visible and selectable. Option i
// has the target 100 + i.
std::vector<std::pair<std::string, WideString>> GameLanguageOptions(const AppState& app);

}  // namespace launcher
