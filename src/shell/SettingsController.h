// The settings dialog's logic: its working copies, the two edit boxes' placement, checking and
// saving what the player typed, and restarting the tasks when the server changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Canvas.h"
#include "platform/Utf.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {

class EditBox;

// Fills the working copies, shows the edit boxes and opens the dialog.
void OpenSettings(AppState& app);
// Puts the working copies' server address and update server into the two edit boxes, with their
// cue banners.
void FillEditBoxes(AppState& app);
// The cue banners alone, in the interface language: a language switch while the dialog is open
// says them again.
void FillEditCues(AppState& app);
// Checks the two fields, writes both settings files, applies them, closes the dialog and
// restarts the tasks when the server changed. A failed check keeps the dialog open.
void SaveSettings(AppState& app);
// Closes the dialog without writing.
void CloseSettings(AppState& app);

// Places both edit boxes for app.dpi. The window sizes itself (DipsToPixels).
void LayoutEditControls(AppState& app);
// Places `box` in its field and shows it while the dialog is open.
void PlaceEditControl(AppState& app, EditBox* box, const Rect& field);

// A rectangle in window pixels.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// Where an edit box goes inside `field` (Dips) at `dpi`: 10 Dips in on both sides, 20 Dips high,
// centred vertically, each value rounded to whole pixels.
PixelRect EditControlPixels(const Rect& field, uint32_t dpi);

// The accepted form of a server address (trimmed first), or empty when it is not acceptable.
std::string NormalizeServerAddress(std::string_view text);

// "The server address is an IP, a host name or a web address like …" in the interface language.
TextPair AddressFormatMessage();

// Gives the keyboard focus to edit box `editId` (TargetServerEdit, TargetContentUrlEdit) or, with
// 0, to the window; repaints so the field frames follow.
void FocusEdit(AppState& app, int32_t editId);

}  // namespace launcher
