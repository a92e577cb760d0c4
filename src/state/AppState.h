// The application state shared by the window and the background tasks: a set of process-wide
// variables. Unless a comment says otherwise, a variable is read and written only on the window's
// thread; the atomics are also touched by the tasks and the update workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Files.h"
#include "services/GameFolder.h"
#include "services/GameSettings.h"
#include "services/LauncherSettings.h"
#include "services/News.h"
#include "services/ServerStatus.h"
#include "services/Text.h"
#include "update/Progress.h"

namespace launcher {

class Window;
class TaskbarProgress;
class EditBox;

// ---- Window and input ----------------------------------------------------------------------------

extern uint32_t Dpi;                 // DPI of the window; one Dip is Dpi/96 pixels
extern Window* MainWindow;           // the launcher window; tasks post to it
extern TaskbarProgress* TaskbarList; // the desktop's progress for the launcher, when offered
extern PointF MousePos;              // last mouse position in Dips; (-1, -1) once it left
extern bool MouseTracking;           // leave tracking is armed
extern int32_t HoverTarget;          // enabled hit target under the mouse, 0 for none
extern int32_t PressedTarget;        // enabled hit target where the left button went down
extern int32_t DraggingSlider;       // 21 or 22 while a volume slider is dragged
extern int32_t NewsTab;              // 0 news, 1 update history
extern float NewsScroll;             // scroll offset of the news list
extern bool AlertOpen;               // the news alert is shown whole over the panels
extern bool SettingsOpen;            // the settings dialog is shown
extern EditBox* ServerEdit;          // the dialog's edit boxes, ids 1001 and 1002
extern EditBox* ContentUrlEdit;
extern int32_t FocusedEdit;          // the keyboard focus: 1001, 1002, or 0 for the window itself
extern int32_t KeyFocus;             // the target the keys move to and press, with its ring; 0 none
extern FontSpec EditFont;            // text of the edit boxes
extern Color EditBrush;              // their background

// Ids of the two edit boxes.
inline constexpr int32_t ServerEditId = 1001;
inline constexpr int32_t ContentUrlEditId = 1002;

// The edit box of that id; null for any other id and before the boxes exist.
inline EditBox* EditById(int32_t id) {
    if (id == ServerEditId) return ServerEdit;
    if (id == ContentUrlEditId) return ContentUrlEdit;
    return nullptr;
}

// ---- Settings and identity -----------------------------------------------------------------------

extern LauncherSettings CurrentLauncherSettings;
// The game's settings; its serverIp is the server address every task uses.
extern GameSettings CurrentGameSettings;
extern bool SelfUpdateAllowed;  // false when started with --updated
extern bool PlayAfterUpdate;    // start the game once the next update run succeeds

// The server address: the serverIp of CurrentGameSettings.
inline std::string& ServerAddress() { return CurrentGameSettings.serverIp; }

// Working copies of the settings dialog.
extern GameSettings DialogGameSettings;
extern LauncherSettings DialogLauncherSettings;
extern TextPair DialogError;                // empty when there is nothing to report
extern std::vector<DisplaySize> DisplayModes;  // sizes offered by the resolution stepper

// ---- Flow ----------------------------------------------------------------------------------------

// PhasePaused: the player stopped the run; the main button resumes it where it stopped.
enum : int32_t { PhaseNeedServer = 0, PhaseUpdating = 1, PhaseReady = 2, PhaseFailed = 3, PhasePaused = 4 };

extern int32_t Phase;
extern int32_t ResultKind;        // what the status line reports when no update runs
extern int32_t ResultCount;       // the file count of ResultUpdated and ResultRepaired
extern int64_t ResultSavedBytes;  // what patching by chunks saved in ResultUpdated and ResultRepaired
extern TextPair ResultMessage;    // the message of ResultUpdateFailed and ResultLaunchFailed
extern std::string ClientHash;    // clientHash of the last successful run; empty until known
extern float PausedShare;         // how far the bar was when the player stopped the run, 0..1
extern SpeedMeter ShownSpeed;     // the speed the action bar shows, from its readings
extern std::atomic<bool> UpdateRunning;
extern bool RepairMode;           // the current (or last) update run is a repair
extern bool UpdateQueued;         // another run follows the running one (the server changed)
extern bool NewsRetryDue;
extern bool RetryWhenServerBack;  // the last run failed as the server did not answer: a status
                                  // check that finds it up starts the run again
extern bool RetryingAfterOutage;  // the running run is that retry; the status line says so         // the server was unreachable: its return fetches failed news again
extern bool SettingsUnsaved;      // the last save failed, so the files are behind the settings
extern std::atomic<bool> CloseRequested;  // the window was closed while an update ran; read by
                                          // the thread that answers later starts
extern bool LaunchRunning;
extern bool LaunchWaitsForPrefix; // the launch waits for the Wine prefix's first preparation
extern bool GameRunning;          // a game client the launcher started has not ended yet
extern bool CloseWhenGameEnds;    // the window was closed while the game ran: it hides till then
extern bool ReleaseInstalled;     // a whole release was installed in the game folder once
extern std::atomic<bool> StatusRunning;
extern bool NewsArrived;          // at least one news result has arrived
extern NewsFeed News;             // the last news result kept
extern ServerStatus Status;       // the last status result

// The status record before any query.
inline constexpr ServerStatus NeverQueriedStatus{.state = ServerState::NeverProbed};

// Puts every variable above, and those of the lower layers it names, back to its initial value.
// ResetApplicationState (screen/Frame.h) does this and resets what painting keeps as well.
void ResetStateVariables();

}  // namespace launcher
