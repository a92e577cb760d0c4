/*
 * Rasterises one SVG into SDL surfaces and attaches them to a window. The X11 path packs several
 * sizes into one window property; when it reports false, a single surface goes to SDL instead.
 * Each surface is freed once its pixels have been handed on.
 */
#include "platform/WindowIcon.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string_view>
#include <vector>

#include "platform/LauncherIcon.h"

namespace launcher {

namespace {

// The icon at size × size pixels, straight alpha; null when it cannot be drawn.
SDL_Surface* DrawIcon(int size) {
    const std::string_view svg = LauncherIconSvg();
    SDL_RWops* data = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    if (!data) return nullptr;
    SDL_Surface* icon = IMG_LoadSizedSVG_RW(data, size, size);
    // The loader leaves the stream open, so it is closed here whether or not drawing succeeded.
    SDL_RWclose(data);
    return icon;
}

// _NET_WM_ICON: for each size its width, its height and its pixels as ARGB, each in a long.
bool SetX11Icons(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    std::vector<unsigned long> property;
    for (const int size : {16, 32, 48, 64, 128}) {
        SDL_Surface* drawn = DrawIcon(size);
        if (!drawn) continue;
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(drawn);
        if (!argb) continue;
        property.push_back(static_cast<unsigned long>(argb->w));
        property.push_back(static_cast<unsigned long>(argb->h));
        for (int y = 0; y < argb->h; ++y) {
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
            // Xlib takes 32-bit items as longs, even where a long has 64 bits, so each pixel is
            // widened; size 16 adds 2 + 256 items.
            property.insert(property.end(), row, row + argb->w);
        }
        SDL_FreeSurface(argb);
    }
    // A size that failed is skipped; only when all fail does the caller fall back.
    if (property.empty()) return false;
    ::Display* display = info.info.x11.display;
    const Atom name = XInternAtom(display, "_NET_WM_ICON", False);
    // The length counts items, not bytes: 24074 with all five sizes.
    XChangeProperty(display, info.info.x11.window, name, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
    XFlush(display);
    return true;
}

}  // namespace

void SetWindowIcons(SDL_Window* window) {
    if (SetX11Icons(window)) return;
    if (SDL_Surface* icon = DrawIcon(64)) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

}  // namespace launcher
