// The background tasks (launch, news, status, update): how each is started with copies of what it
// needs, and how its result, posted to the window as work to run there, changes the application
// state.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Window.h"
#include "services/ServerStatus.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "update/UpdateRun.h"

namespace launcher {

// What a task's post reports, by the name its WindowPost carries: an update's three ends are what
// a window whose display is lost waits for.
struct TaskReport {
    std::string_view name;
    bool endsTask = false;
};

namespace Report {
inline constexpr TaskReport UpdateDone{"update done", true};
inline constexpr TaskReport UpdateFailed{"update failed", true};
inline constexpr TaskReport UpdateCancelled{"update cancelled", true};
inline constexpr TaskReport StatusDone{"status done"};
inline constexpr TaskReport NewsDone{"news done"};
inline constexpr TaskReport LaunchDone{"launch done"};
inline constexpr TaskReport LaunchWaiting{"launch waiting"};  // the launch waits for the prefix
inline constexpr TaskReport GameShown{"game shown"};  // the game is up: its first window showed
inline constexpr TaskReport GameEnded{"game ended"};
inline constexpr TaskReport OpenFailed{"open failed"};  // the desktop's opener found no program
inline constexpr TaskReport ReleaseChecked{"release checked"};
}  // namespace Report

// Hands `apply` to the window of `app` from any thread; the window's thread calls it with the
// state. False, with `apply` dropped unrun, when there is no window or it could not take it.
// The state outlives every task (see RunLauncher).
bool PostToWindow(AppState& app, TaskReport report, std::function<void(AppState&)> apply);

// Each starter returns at once; it does nothing when its task may not start now. When no thread
// can be made, the starter reports that as the task's own failure would be reported.

// Refuses while a launch or an update runs or the game runs, and, with a text, while no whole
// release was ever installed in the game folder.
void StartLaunchTask(AppState& app);
// Never refuses; results are applied in the order they arrive. The task decodes the news's
// background picture too, so that the window's thread only shows it.
void StartNewsTask(AppState& app);
// Refuses while a status query runs or without a server address.
void StartStatusTask(AppState& app);
// Refuses while an update runs or without a server address, and, with a text, while the game runs.
void StartUpdateTask(AppState& app, bool repair);

// Hands `argument` to the desktop's opener. When it cannot be started, the status line says so at
// once with `cannotOpen`; when it ends within a few seconds with a failure, the task posts that.
void StartOpenTask(AppState& app, const std::string& argument, ResultKind cannotOpen);

// Asks the server whether it has a release the folder has not installed (one request, for the
// timestamp). With `play` (PLAY at Ready), the game starts once the answer is in: after an update
// when there is a new release, else the installed one, also when the check could not be made.
// Without `play` (the idle check), a new release shows on the main button. Refuses without a
// server address and while an update, a launch or the game runs; a PLAY while an idle check runs
// waits for that one.
void StartReleaseCheck(AppState& app, bool play);

// Starts preparing the Wine prefix in the background once the game folder holds a Windows client
// and a runner is installed, so that the first PLAY does not wait for it. Looks at the folder at
// most every half second; called while an update runs and when it ends.
void PrepareWineEarly(AppState& app);

// ---- Results applied on the window's thread ------------------------------------------------------

// An update run ended: done, failed (`unreachable`: the server did not answer, so the run is
// tried again once it is back) or stopped by the player.
void UpdateDone(AppState& app, bool repair, const UpdateResult& result);
void UpdateFailed(AppState& app, TextPair message, bool unreachable);
void UpdateCancelled(AppState& app);
void StatusDone(AppState& app, const ServerStatus& status);
// The news, its background picture decoded.
void NewsDone(AppState& app, NewsFeed&& feed);

}  // namespace launcher
