// What the status line says: the result of the last update or action, or the running phase.
#pragma once

#include <cstdint>

#include "launch/GameStart.h"
#include "platform/Utf.h"
#include "update/Progress.h"
#include "update/UpdateRun.h"

namespace launcher {

// What the status line reports when no update runs. The numbers are those the state dump and the
// gallery's states give.
enum class ResultKind : int32_t {
    None = 0,
    UpToDate = 1,
    Installed = 2,
    Updated = 3,
    RepairClean = 4,
    Repaired = 5,
    UpdateFailed = 6,
    SettingsSaved = 7,
    GameRunning = 8,
    LaunchFailed = 9,
    SettingsNotSaved = 10,
    Paused = 11,
    GameClosedEarly = 12,  // the count is the game's exit code
    CloseGameFirst = 13,   // an update, a repair or a save waits for the game to end
    // A link, the game folder or the game's log could not be opened; the count is the desktop
    // opener's exit code, or OpenerMissing.
    LinkNotOpened = 14,
    FolderNotOpened = 15,
    LogNotOpened = 16,
    GameEnded = 17,        // the game the launcher followed has ended
};

// The count of LinkNotOpened, FolderNotOpened and LogNotOpened when xdg-open is not installed.
inline constexpr int32_t OpenerMissing = -1;

// The kind a finished run reports, and the count shown with it.
ResultKind ResultKindOfUpdate(const UpdateResult& result, bool repair, int32_t& count);

// ResultKind::GameRunning or LaunchFailed.
ResultKind ResultKindOfLaunch(const LaunchOutcome& outcome);

// The status line for a result; `needServer` selects the hint shown when no address is known.
// An update or a repair that patched files by chunks also says how many bytes the patch saved,
// when `savedBytes` is above 0.
WideString ResultText(ResultKind kind, int32_t count, WideView message, bool needServer,
                      int64_t savedBytes = 0);

// The status line of a run the player stopped: how far it came, as the counts line showed it,
// or "Paused." while nothing of its size was known.
WideString PausedText(const ProgressCounters& progress);

// The status line while a launch waits for the Wine prefix's first preparation.
WideString PreparingWineText();

// The status line while an update runs: the phase, and once the indexes are read, how much the
// run will download (so far, while files are being checked).
WideString ProgressPhaseText(const ProgressCounters& progress, bool repair);

}  // namespace launcher
