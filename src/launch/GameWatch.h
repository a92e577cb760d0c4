// Following a started game client until it and everything it started have ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "launch/Runner.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "services/LauncherSettings.h"

namespace launcher {

// An exit with a code other than 0 this soon after the start is reported as a crash.
inline constexpr int64_t EarlyExitMs = 10000;

// How long a game may run without a window the launcher can see before it counts as shown all
// the same: one that draws in a way the watch cannot see (another display server, a window
// manager that hides it) still lets a closing launcher go.
inline constexpr int64_t FirstWindowLimitMs = 15000;

// A game client the launcher started and follows.
struct RunningGame {
    long pid = -1;                        // the client, or its runner
    std::shared_ptr<OutputPipe> output;   // what the client and its runner print; none when the
                                          // output goes to the log directly
    File log;                             // where that goes
    std::optional<Runner> runner;         // for a Windows client
    LauncherSettings settings;            // as the client was started with them
    int64_t startedMs = 0;                // monotonic milliseconds of the start
};

// How it ended.
struct GameEnd {
    int code = 0;      // the client's exit code (128 + the signal's number after a signal)
    int64_t ranMs = 0; // from the start to the client's own exit
};

// Blocks until the game has ended: the client process, everything that still writes to its
// output, and for a Wine runner the prefix's wineserver (the Windows processes the client started
// live as long as it does). Copies the output to the log meanwhile.
//
// `shown`, when given, is called once, on this thread, when the game is up:
//   a process the client started (ProcessStartedBy) shows a window on the X display  -> called
//   FirstWindowLimitMs have passed since the start                                    -> called
//   the client exits with a code other than 0 first                                   -> never
// A client that exits with 0 may have left the game to a process it started, so the watch goes
// on looking while the rest of the game runs.
GameEnd WatchGame(RunningGame& game, const std::function<void()>& shown = {});

// True for an exit that the player should hear of: a code other than 0 within EarlyExitMs.
bool EndedEarly(const GameEnd& end);

}  // namespace launcher
