// The whole window painted in one pass from the application state: background and shades, the
// alert banner, the panels, the action bar, the header and, while open, the settings dialog.
#pragma once

#include <cstdint>

#include "platform/Canvas.h"
#include "platform/Files.h"

namespace launcher {

// The two clocks a frame reads: the monotonic clock for speed and time left, and the millisecond
// tick count for the progress shimmer.
struct FrameTime {
    int64_t nowNs = 0;
    int64_t tickMs = 0;
    static FrameTime Now();
};

// Puts every piece of the application's state back to its initial value, wherever it lives, for
// painting one state after another (ze-render, tests). Window thread only, with no task running.
void ResetApplicationState();

// Paints one frame on `canvas` and fills the HitTargetList.
void PaintFrame(Canvas& canvas, const FrameTime& time = FrameTime::Now());

// Replaces the kept background picture with the file at `path`, or with the built-in picture
// when the path is empty or the file cannot be decoded. Keeps the old one when neither decodes.
// Decodes on the caller's thread: for start-up's built-in picture and for files of one's own.
void LoadBackground(const Path& path);

// The built-in picture, decoded on the caller's thread (any thread).
Picture BuiltinBackground();

// Replaces the kept background picture with one decoded elsewhere (a downloaded picture is
// decoded by the news task, never on the window's thread). An empty picture changes nothing.
void ShowBackground(Picture picture);

// Drops what was made for one canvas resolution (the scaled background); the next paint makes it
// again.
void ReleaseDeviceResources();

}  // namespace launcher
