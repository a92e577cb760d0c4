// Memory for pixels that is in place before anything is drawn on it. Taken page by page as the
// first frame draws, a window's worth of pixels costs a trap per 4 KiB, which adds up to
// milliseconds of the launcher's start.
#pragma once

#include <cairo.h>

#include <cstddef>

namespace launcher {

// Makes the pages under `bytes` bytes at `data` present and writable now, in one call. Does
// nothing where the system cannot.
void PrefaultPixels(void* data, size_t bytes);

// An image surface of `width` × `height` ARGB32 pixels, all transparent, its memory in place
// already when it is as large as a window's.
cairo_surface_t* NewPixelSurface(int width, int height);

}  // namespace launcher
