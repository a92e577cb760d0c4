// The bottom strip of the window: the status line, the progress bar with its counts, the stop and
// play-without-updating links, the version line and the main button.
#pragma once

#include "screen/Kit.h"
#include "platform/Utf.h"
#include "screen/Frame.h"

namespace launcher {

// Draws the bar and registers, when shown, targets 13 (stop), 8 (play without updating) and 7
// (main button, enabled or not), in that order. `time` drives the speed, the time left and the
// shimmer of a progress whose total is not known yet.
void DrawActionBar(Kit& kit, const FrameTime& time);

// Where the bar follows a running update from one progress tick to the next: the status line, the
// progress bar and its counts, the stop link and the main button. Nothing else of the window
// changes with the progress or the clock.
Rect ProgressArea();

// The status line: the running progress phase, else the last result.
WideString StatusText(const AppState& app);

// Done bytes in percent of the total, 0..100; 0 while the total is not known.
int ProgressPercent();

// True when a whole release was installed in the game folder once and "Main.exe" is there: a
// first install cut short leaves files, but no game to play.
bool GamePresent(const AppState& app);

}  // namespace launcher
