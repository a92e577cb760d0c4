#include "platform/DesktopScale.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/CairoCanvas.h"
#include "platform/Environment.h"
#include "platform/Lines.h"

namespace launcher {

namespace {

constexpr uint32_t DefaultDpi = 96;
constexpr uint32_t LeastDpi = 48;

uint32_t Sensible(double dpi) {
    if (!(dpi >= LeastDpi && dpi <= 960)) return 0;
    return static_cast<uint32_t>(std::lround(dpi));
}

// A number written whole ("144", "1.5"), blanks around it allowed, else NaN.
double Number(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    return end != copy.c_str() && end && *end == '\0' ? value : NAN;
}

// Whether a ZE_DPI value is sensible, and so decides the DPI alone.
bool FixedBy(const std::optional<std::string>& zeDpi) { return zeDpi && Sensible(Number(*zeDpi)) != 0; }

// The RESOURCE_MANAGER property of the default screen's root window, read afresh, so that a
// change of the desktop's scale is seen by the next call: through `watched`, the window's
// connection that watches the property, else through a connection of its own.
std::string ReadXResources(::Display* watched) {
    ::Display* display = watched ? watched : XOpenDisplay(nullptr);
    if (!display) return {};
    std::string text;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "RESOURCE_MANAGER", True);
    if (property != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1 << 20, False, XA_STRING,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 8) {
        text.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    if (display != watched) XCloseDisplay(display);
    return text;
}

}  // namespace

uint32_t XftDpi(std::string_view resources) {
    LineSplitter lines(resources);
    for (std::string_view line; lines.Next(line);) {
        constexpr std::string_view Name = "Xft.dpi:";
        if (line.starts_with(Name)) return Sensible(Number(line.substr(Name.size())));
    }
    return 0;
}

uint32_t DesktopDpiFrom(const ScaleSources& sources) {
    if (sources.zeDpi) {
        if (const uint32_t dpi = Sensible(Number(*sources.zeDpi))) return dpi;
    }
    if (const uint32_t dpi = XftDpi(sources.xResources)) return dpi;
    for (const auto& scale : {sources.gdkScale, sources.qtScale}) {
        if (!scale) continue;
        if (const uint32_t dpi = Sensible(Number(*scale) * DefaultDpi)) return dpi;
    }
    if (const uint32_t dpi = Sensible(sources.displayDpi)) return dpi;
    return DefaultDpi;
}

ScaleSources CurrentScaleSources(uint32_t displayDpi, const DesktopScaleWatch* watch) {
    ScaleSources sources;
    sources.zeDpi = GetEnvironment("ZE_DPI");
    // A sensible ZE_DPI decides alone, so the X server is not asked: a connection of its own costs
    // round trips, and closing it resets an X server that has no other client (a virtual one), so
    // that the window's own connection then waits for the reset.
    if (!FixedBy(sources.zeDpi)) sources.xResources = ReadXResources(watch ? watch->display_ : nullptr);
    sources.gdkScale = GetEnvironment("GDK_SCALE");
    sources.qtScale = GetEnvironment("QT_SCALE_FACTOR");
    sources.displayDpi = displayDpi;
    return sources;
}

DesktopScaleWatch::DesktopScaleWatch(SDL_Window* window) {
    // A sensible ZE_DPI decides alone: there is nothing to follow.
    if (FixedBy(GetEnvironment("ZE_DPI"))) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    ::Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    // Property changes of the root window join the events this connection already asks for there.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) return;
    XSelectInput(display, root, attributes.your_event_mask | PropertyChangeMask);
    resourceManager_ = XInternAtom(display, "RESOURCE_MANAGER", False);
    display_ = display;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

DesktopScaleWatch::~DesktopScaleWatch() {
    if (Watching()) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

bool DesktopScaleWatch::IsChange(const SDL_Event& event) const {
    if (!Watching() || event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    return x.type == PropertyNotify && x.xproperty.atom == resourceManager_;
}

uint32_t DpiFittingArea(uint32_t dpi, int width, int height) {
    if (width <= 0 || height <= 0) return dpi;
    while (dpi > LeastDpi &&
           (DipsToPixels(CanvasWidthDips, dpi) > width || DipsToPixels(CanvasHeightDips, dpi) > height)) {
        --dpi;
    }
    return dpi;
}

int PlaceInside(int position, int size, int start, int length) {
    return std::max(start, std::min(position, start + length - size));
}

}  // namespace launcher
