// The application state: what the window shows and what the flow has reached, in one object that
// the shell owns and passes to whatever reads or changes it. Unless a comment says otherwise, a
// field is read and written only on the window's thread; the atomics are also read by the tasks.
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
#include "state/EditBox.h"
#include "state/FrameLayout.h"
#include "state/StatusLine.h"
#include "update/Progress.h"

namespace launcher {

class Window;
class TaskbarProgress;
class Notifier;

// Where the flow stands. The numbers are those the state dump and the gallery's states give.
// Paused: the player stopped the run; the main button resumes it where it stopped.
enum class Phase : int32_t { NeedServer = 0, Updating = 1, Ready = 2, Failed = 3, Paused = 4 };

// The tab of the news panel; the gallery's states give it as its number.
enum class NewsTab : int32_t { News = 0, History = 1 };

// The status record before any query.
inline constexpr ServerStatus NeverQueriedStatus{.state = ServerState::NeverProbed};

// A field that other threads read too: a std::atomic that can also be copied and assigned (a
// load, then a store), so that a fresh AppState{} resets it with every other field.
template <typename T>
struct SharedField : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    SharedField(const SharedField& other) : std::atomic<T>(other.load()) {}
    SharedField& operator=(const SharedField& other) {
        this->store(other.load());
        return *this;
    }
};

struct AppState {
    // ---- Window and input ------------------------------------------------------------------------
    uint32_t dpi = 96;                   // DPI of the window; one Dip is dpi/96 pixels
    Window* window = nullptr;            // the launcher window; tasks post to it
    TaskbarProgress* taskbar = nullptr;  // the desktop's progress for the launcher, when offered
    Notifier* notifier = nullptr;        // the desktop's notifications, when offered
    PointF mousePos{-1, -1};             // last mouse position in Dips; (-1, -1) once it left
    bool mouseTracking = false;          // leave tracking is armed
    int32_t hoverTarget = 0;             // enabled hit target under the mouse, 0 for none
    int32_t pressedTarget = 0;           // enabled hit target where the left button went down
    int32_t draggingSlider = 0;          // the volume slider's target while it is dragged, else 0
    NewsTab newsTab = NewsTab::News;
    float newsScroll = 0;           // scroll offset of the news list
    bool alertOpen = false;         // the news alert is shown whole over the panels
    bool linksMenuOpen = false;     // the menu of the header's links that do not fit its row is shown
    bool settingsOpen = false;      // the settings dialog is shown
    EditBox* serverEdit = nullptr;  // the dialog's edit boxes; null before they exist
    EditBox* contentUrlEdit = nullptr;
    EditBox* gameFolderEdit = nullptr;
    int32_t focusedEdit = 0;    // the keyboard focus: an edit box's id, or 0 for the window
    int32_t keyFocus = 0;       // the target the keys move to and press, with its ring; 0 none
    int32_t focusBeforeDialog = 0;  // the key focus when the dialog opened, given back as it closes
    FrameLayout lastFrame;      // what the last paint laid out, for the input to read
    int32_t selectingEdit = 0;  // the edit box whose text the held left button selects

    // ---- Settings and identity -------------------------------------------------------------------
    LauncherSettings launcherSettings{};
    // The game's settings; its serverIp is the server address every task uses.
    GameSettings gameSettings{};
    bool selfUpdateAllowed = true;  // false when started with --updated
    bool playAfterUpdate = false;   // start the game once the next update run succeeds

    // The server address: the serverIp of gameSettings.
    std::string& ServerAddress() { return gameSettings.serverIp; }
    const std::string& ServerAddress() const { return gameSettings.serverIp; }

    // Working copies of the settings dialog.
    GameSettings dialogGameSettings{};
    LauncherSettings dialogLauncherSettings{};
    TextPair dialogError;                   // empty when there is nothing to report
    std::vector<DisplaySize> displayModes;  // sizes offered by the resolution stepper

    // ---- Flow ------------------------------------------------------------------------------------
    Phase phase = Phase::NeedServer;
    ResultKind resultKind = ResultKind::None;  // what the status line reports when no update runs
    int32_t resultCount = 0;                   // the file count of ResultKind::Updated and Repaired
    int64_t resultSavedBytes = 0;              // what patching by chunks saved in Updated and Repaired
    TextPair resultMessage;                    // the message of ResultKind::UpdateFailed and LaunchFailed
    std::string clientHash;                    // clientHash of the last successful run; empty until known
    float pausedShare = 0;                     // how far the bar was when the player stopped the run, 0..1
    // The speed the action bar shows. Each paint reads it and the meter keeps the reading for the
    // next, so it changes while the state is painted.
    mutable SpeedMeter shownSpeed;
    SharedField<bool> updateRunning{false};
    bool repairMode = false;           // the current (or last) update run is a repair
    bool updateQueued = false;         // another run follows the running one (the server changed)
    bool newsRetryDue = false;         // the server was unreachable: its return fetches failed news again
    bool retryWhenServerBack = false;  // the last run failed as the server did not answer: a status
                                       // check that finds it up starts the run again
    bool retryingAfterOutage = false;  // the running run is that retry; the status line says so
    bool settingsUnsaved = false;      // the last save failed, so the files are behind the settings
    bool releaseCheckRunning = false;  // a check for a new release runs
    bool releaseCheckPlays = false;    // PLAY asked for that check: the game starts after it
    bool newReleaseOut = false;        // a check found a release the folder has not installed
    bool updatingBeforePlay = false;   // the running run is the update PLAY found; the status line says so
    bool playUnchecked = false;        // the starting game was not checked (no answer); the status line says so
    bool serviceSeenAway = false;      // a status check found the service not answering since the last retry
    // On the packaged launcher's first start: that launcher, which a save of another game folder
    // starts again to put the game there; the dialog offers the folder while it is set.
    Path packagedLauncher;
    bool prefixFailed = false;         // the last launch failed preparing Wine's prefix: its log is offered
    SharedField<bool> closeRequested{false};  // the window was closed while an update ran; read by
                                              // the thread that answers later starts
    bool launchRunning = false;
    bool launchWaitsForPrefix = false;  // the launch waits for the Wine prefix's first preparation
    bool gameRunning = false;           // a game client the launcher started has not ended yet
    bool closeWhenGameEnds = false;     // the window was closed while the game ran: it hides till then
    bool closeWhenGameShows = false;    // close-on-play: the window hides until the game is up
    bool releaseInstalled = false;      // a whole release was installed in the game folder once
    SharedField<bool> statusRunning{false};
    // Task threads (shell/Tasks.h) that have not ended yet, each of which may still post to the
    // window and read this state: whoever owns the state frees it only once this is 0.
    SharedField<int32_t> runningTasks{0};
    bool newsArrived = false;                  // at least one news result has arrived
    NewsFeed news{};                           // the last news result kept
    ServerStatus status = NeverQueriedStatus;  // the last status result
    Picture background;                        // the kept background picture, device independent
    int64_t lastWineLookMs = INT64_MIN / 2;    // when PrepareWineEarly last looked at the game folder
    // The launcher's own program file, as it was found when the process started: after a
    // self-update the new program lives at this path, while the running one's link names the
    // replaced file.
    Path launcherProgram = OwnExecutablePath();
};

// Puts every field of `state` but the background picture and the count of running tasks, and the
// variables of the lower layers it depends on (the game folder, the interface language, the
// update's progress and stop flag), back to their initial values, for painting one state after
// another (ze-render, tests). Window thread only, with no task running.
void ResetApplicationState(AppState& state);

}  // namespace launcher
