// The tools panel: buttons that open the settings dialog, check and repair the game files, and
// open the game folder.
#pragma once

#include "screen/Kit.h"

namespace launcher {

// Draws the panel below the server panel, whose top is T; registers 9, 10 and 11.
void DrawToolsPanel(Kit& kit, float T);

}  // namespace launcher
