// The launcher's icon on its window, drawn from its SVG at the sizes desktops ask for.
#pragma once

struct SDL_Window;

namespace launcher {

// On X11 the window carries the icon at 16, 32, 48, 64 and 128 pixels (_NET_WM_ICON), so that
// task bars, switchers and docks each take the size they show without scaling one; elsewhere it
// has SDL's one icon of 64 pixels (Wayland compositors take the desktop entry's icon instead).
void SetWindowIcons(SDL_Window* window);

}  // namespace launcher
