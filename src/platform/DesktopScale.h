// The scale a Linux desktop asks windows to draw at, as a DPI: the launcher's own override, the
// X resources' Xft.dpi (what GNOME, KDE and Xfce set), the toolkits' scale variables, and last
// what the display itself reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

union SDL_Event;
struct SDL_Window;
struct _XDisplay;

namespace launcher {

// What the desktop states, each source as it was found.
struct ScaleSources {
    std::optional<std::string> zeDpi = {};     // ZE_DPI
    std::string xResources = {};               // the RESOURCE_MANAGER text of the X server
    std::optional<std::string> gdkScale = {};  // GDK_SCALE
    std::optional<std::string> qtScale = {};   // QT_SCALE_FACTOR
    uint32_t displayDpi = 0;                 // what the display reports; 0 when nothing
};

// The first sensible value in that order (48 to 960 DPI); 96 when none is.
uint32_t DesktopDpiFrom(const ScaleSources& sources);

// Xft.dpi in an X resources text; 0 when it is missing or not a number.
uint32_t XftDpi(std::string_view resources);

// The DPI the window draws at in a work area of that many pixels: the desktop's, lowered until the
// 1000 × 620 Dips of the window fit, so that a large scale on a small screen shrinks the window
// instead of pushing its header and close button off the screen. Never below 48; an unknown area
// (0) leaves the DPI as it is.
uint32_t DpiFittingArea(uint32_t dpi, int width, int height);

// Where a window of `size` pixels starts along one axis of an area from `start` of `length`
// pixels: at `position` when it fits there, else moved in just enough; at the start when the
// window is longer than the area.
int PlaceInside(int position, int size, int start, int length);

class DesktopScaleWatch;

// The sources of this session, with the display's DPI given by the caller. The X resources are
// read through the connection of `watch` when it watches them, else through one of their own.
ScaleSources CurrentScaleSources(uint32_t displayDpi, const DesktopScaleWatch* watch = nullptr);

// A window's watch on the desktop's scale: asks the window's X connection to report changes of
// the X resources, where the desktop's settings write Xft.dpi, while it lives. It watches nothing
// when the window is not on X or ZE_DPI fixes the scale. The window's event loop then gets
// window-system events, and tells a change apart with IsChange. It ends before the window does;
// the window's thread alone uses it.
class DesktopScaleWatch {
public:
    explicit DesktopScaleWatch(SDL_Window* window);
    ~DesktopScaleWatch();
    DesktopScaleWatch(const DesktopScaleWatch&) = delete;
    DesktopScaleWatch& operator=(const DesktopScaleWatch&) = delete;

    bool Watching() const { return display_ != nullptr; }
    bool IsChange(const SDL_Event& event) const;

private:
    friend ScaleSources CurrentScaleSources(uint32_t displayDpi, const DesktopScaleWatch* watch);

    _XDisplay* display_ = nullptr;     // the window's own connection, when watching
    unsigned long resourceManager_ = 0;  // the atom RESOURCE_MANAGER on it
};

}  // namespace launcher
