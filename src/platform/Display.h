// The display modes a monitor reports, as the settings dialog needs them.
#pragma once

#include <vector>

namespace launcher {

// One mode of a display; refresh rates are not needed.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// What the primary display reports: its modes and the size of its screen in pixels.
struct DisplayInfo {
    std::vector<DisplayMode> modes;
    int screenWidth = 0;
    int screenHeight = 0;
};

// The primary display's modes and screen size; empty and 0 × 0 when no display answers.
DisplayInfo QueryPrimaryDisplay();

}  // namespace launcher
