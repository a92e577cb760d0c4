// What the status line says: the result of the last update or action, or the running phase.
#pragma once

#include <cstdint>

#include "launch/GameStart.h"
#include "platform/Utf.h"
#include "update/Progress.h"
#include "update/UpdateRun.h"

namespace launcher {

// The values of ResultKind (the application state).
enum : int32_t {
    ResultNone = 0,
    ResultUpToDate = 1,
    ResultInstalled = 2,
    ResultUpdated = 3,
    ResultRepairClean = 4,
    ResultRepaired = 5,
    ResultUpdateFailed = 6,
    ResultSettingsSaved = 7,
    ResultGameRunning = 8,
    ResultLaunchFailed = 9,
    ResultSettingsNotSaved = 10,
    ResultPaused = 11,
    ResultGameClosedEarly = 12,  // the count is the game's exit code
    ResultCloseGameFirst = 13,   // an update, a repair or a save waits for the game to end
};

// The kind a finished run reports, and the count shown with it.
int32_t ResultKindOfUpdate(const UpdateResult& result, bool repair, int32_t& count);

// ResultGameRunning or ResultLaunchFailed.
int32_t ResultKindOfLaunch(const LaunchOutcome& outcome);

// The status line for a result; `needServer` selects the hint shown when no address is known.
// An update or a repair that patched files by chunks also says how many bytes the patch saved,
// when `savedBytes` is above 0.
WideString ResultText(int32_t kind, int32_t count, WideView message, bool needServer,
                      int64_t savedBytes = 0);

// The status line while a launch waits for the Wine prefix's first preparation.
WideString PreparingWineText();

// The status line while an update runs: the phase, and once the indexes are read, how much the
// run will download (so far, while files are being checked).
WideString ProgressPhaseText(const ProgressCounters& progress, bool repair);

}  // namespace launcher
