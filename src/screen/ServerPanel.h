// The server panel: the game server's name, whether it is online, players, game servers with
// their load, and ping, with a button that asks for a fresh status check.
#pragma once

#include "screen/Kit.h"
#include "platform/Canvas.h"
#include "platform/Utf.h"

namespace launcher {

// Draws the panel whose top is T; registers 12 for the refresh button.
void DrawServerPanel(Kit& kit, float T);

// The news feed's name for the server, or the product name when it has none.
WideString ServerDisplayName(const AppState& app);

// One row of the panel at y: glyph and label on the left, the value on the right of `card`.
void DrawStatRow(Kit& kit, const Rect& card, float y, char32_t glyph, WideView label, WideView value);

}  // namespace launcher
