/*
 * Asks SDL for the modes and desktop size of display 0, keeping the defaults for what it cannot
 * answer.
 */
#include "platform/Display.h"

#include <SDL.h>

namespace launcher {

DisplayInfo QueryPrimaryDisplay() {
    DisplayInfo info;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return info;
    const int count = SDL_GetNumDisplayModes(0);
    // A failed count is negative, so the loop is skipped and the desktop size is still asked for.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0) {
            info.modes.push_back(DisplayMode{mode.w, mode.h, static_cast<int>(SDL_BITSPERPIXEL(mode.format))});
        }
    }
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        info.screenWidth = desktop.w;
        info.screenHeight = desktop.h;
    }
    return info;
}

}  // namespace launcher
