// Frames shown on a Wayland window through shared memory (wl_shm): the frame's pixels are copied
// into a buffer the compositor reads, with no GL context, driver or renderer in the process, which
// keeps the launcher as small on Wayland as on X11.
#pragma once

#include <memory>

#include "platform/WindowScreen.h"

struct SDL_Window;

namespace launcher {

// The screen of a window on SDL's Wayland driver; null when the window is not on Wayland or the
// compositor offers no shared memory for buffers.
std::unique_ptr<WindowScreen> OpenWaylandScreen(SDL_Window* window);

}  // namespace launcher
