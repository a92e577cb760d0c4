// The launcher's own vector icons, one per code point of the icon font the Screen names.
#pragma once

#include <cairo.h>

namespace launcher {

// Draws the icon of `codePoint` with the current source in the square of `size` at (left, top).
// An unknown code point draws nothing, as a missing glyph would.
void DrawVectorIcon(cairo_t* cr, char32_t codePoint, double left, double top, double size);

}  // namespace launcher
