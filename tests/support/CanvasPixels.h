// Pixel comparisons of two Cairo canvases, for the tests that prove a shortcut of the drawing
// changes nothing the player sees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/CairoCanvas.h"

namespace launcher::test {

// How many pixels of the two canvases differ; every pixel when their sizes differ.
inline size_t DifferentPixels(CairoCanvas& a, CairoCanvas& b) {
    if (a.WidthPixels() != b.WidthPixels() || a.HeightPixels() != b.HeightPixels()) {
        return static_cast<size_t>(std::max(a.WidthPixels() * a.HeightPixels(), b.WidthPixels() * b.HeightPixels()));
    }
    size_t different = 0;
    for (int y = 0; y < a.HeightPixels(); ++y) {
        const auto* first = reinterpret_cast<const uint32_t*>(a.PixelData() + static_cast<size_t>(y) * a.StrideBytes());
        const auto* second = reinterpret_cast<const uint32_t*>(b.PixelData() + static_cast<size_t>(y) * b.StrideBytes());
        for (int x = 0; x < a.WidthPixels(); ++x) different += first[x] != second[x] ? 1 : 0;
    }
    return different;
}

}  // namespace launcher::test
