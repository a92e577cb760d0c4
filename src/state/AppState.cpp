#include "state/AppState.h"

namespace launcher {

void ResetApplicationState(AppState& state) {
    state.dpi = 96;
    state.window = nullptr;
    state.taskbar = nullptr;
    state.mousePos = PointF{-1, -1};
    state.mouseTracking = false;
    state.hoverTarget = state.pressedTarget = state.draggingSlider = 0;
    state.newsTab = NewsTab::News;
    state.newsScroll = 0;
    state.settingsOpen = false;
    state.serverEdit = state.contentUrlEdit = nullptr;
    state.focusedEdit = state.keyFocus = 0;
    state.lastFrame = FrameLayout{};
    state.selectingEdit = 0;
    GameFolder.clear();
    state.launcherSettings = LauncherSettings{};
    state.gameSettings = GameSettings{};
    InterfaceLanguage = UiLanguage::Vietnamese;
    state.selfUpdateAllowed = true;
    state.playAfterUpdate = false;
    state.dialogGameSettings = GameSettings{};
    state.dialogLauncherSettings = LauncherSettings{};
    state.dialogError = {};
    state.displayModes.clear();
    state.phase = Phase::NeedServer;
    state.resultKind = ResultKind::None;
    state.resultCount = 0;
    state.resultSavedBytes = 0;
    state.resultMessage = {};
    state.clientHash.clear();
    state.pausedShare = 0;
    state.shownSpeed = SpeedMeter{};
    state.updateRunning = false;
    state.repairMode = state.closeRequested = state.launchRunning = false;
    state.launchWaitsForPrefix = state.gameRunning = state.closeWhenGameEnds = state.releaseInstalled = false;
    state.updateQueued = state.newsRetryDue = state.settingsUnsaved = false;
    state.retryWhenServerBack = state.retryingAfterOutage = false;
    state.statusRunning = false;
    state.newsArrived = false;
    StopRequested = false;
    state.news = NewsFeed{};
    state.status = NeverQueriedStatus;
    state.lastWineLookMs = INT64_MIN / 2;
    ProgressReset();
}

}  // namespace launcher
