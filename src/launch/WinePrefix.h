// Preparing the game folder's Wine prefix once, early and in the background, so that the first
// start of the game does not wait for Wine to set itself up (about 20 s and 700 MB).
//
// The preparation runs "runner wineboot --init" (for umu: umu-run "", its own way to make a
// prefix) on a thread of its own, its output in PrefixLogPath(); when it ends well the marker
// ".launcher/wine.ready" says so and no later start prepares again. One preparation at a time per
// process; the state below is shared by the threads that start, wait for and stop it.
#pragma once

#include <atomic>

#include "launch/Runner.h"
#include "services/LauncherSettings.h"
#include "services/Text.h"

namespace launcher {

// True once a preparation of this game folder's prefix has ended well.
bool PrefixReady();

// True while a preparation runs.
bool PrefixPreparing();

// Starts the preparation on a thread of its own unless the prefix is ready or being prepared.
// Returns at once.
void StartPrefixPreparation(const Runner& runner, const LauncherSettings& settings);

struct PrefixOutcome {
    bool ready = false;
    bool stopped = false;  // `stop` rose first: the preparation was ended
    TextPair failure;      // neither: what went wrong, with the runner's last lines and the log
};

// Waits until the prefix is ready, starting the preparation when none runs. When `stop` rises
// first, the preparation is ended with every process it started, and the next one begins anew.
PrefixOutcome AwaitPrefix(const Runner& runner, const LauncherSettings& settings,
                          const std::atomic<bool>& stop);

}  // namespace launcher
