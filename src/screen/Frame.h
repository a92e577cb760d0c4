// The whole window painted in one pass from the application state: background and shades, the
// alert banner, the panels, the action bar, the header and, while open, the settings dialog.
#pragma once

#include <cstdint>

#include "platform/Canvas.h"
#include "platform/Files.h"
#include "screen/Kit.h"
#include "state/AppState.h"

namespace launcher {

// The two clocks a frame reads: the monotonic clock for speed and time left, and the millisecond
// tick count for the progress shimmer.
struct FrameTime {
    int64_t nowNs = 0;
    int64_t tickMs = 0;
    static FrameTime Now();
};

// Paints one frame of `app` on `canvas` and gives what it laid out. Of the state, painting changes
// only the readings its speed meter keeps (AppState::shownSpeed).
FrameLayout PaintFrame(const AppState& app, Canvas& canvas, const FrameTime& time = FrameTime::Now());

// Replaces the kept background picture with the file at `path`, or with the built-in picture
// when the path is empty or the file cannot be decoded. Keeps the old one when neither decodes.
// Decodes on the caller's thread: for start-up's built-in picture and for files of one's own.
void LoadBackground(AppState& app, const Path& path);

// The built-in picture, decoded on the caller's thread (any thread).
Picture BuiltinBackground();

// Replaces the kept background picture with one decoded elsewhere (a downloaded picture is
// decoded by the news task, never on the window's thread). An empty picture changes nothing.
void ShowBackground(AppState& app, Picture picture);

// Drops what was made for one canvas resolution (the scaled background); the next paint makes it
// again.
void ReleaseDeviceResources(AppState& app);

}  // namespace launcher
