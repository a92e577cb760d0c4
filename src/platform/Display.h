// The display modes a monitor reports, as the settings dialog needs them.
#pragma once

namespace launcher {

// One mode of a display; refresh rates are not needed.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

}  // namespace launcher
