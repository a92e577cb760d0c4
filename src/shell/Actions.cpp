#include "shell/Actions.h"

#include <algorithm>

#include "launch/GameLog.h"
#include "launch/Ticket.h"
#include "platform/Desktop.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "screen/ActionBar.h"
#include "screen/Header.h"
#include "screen/SettingsView.h"
#include "services/LauncherSettings.h"
#include "services/News.h"
#include "services/ServerAddress.h"
#include "shell/SettingsController.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/StatusLine.h"

namespace launcher {

// Read while the process starts, before any update can replace the file.
Path LauncherProgram = OwnExecutablePath();

namespace {

void Repaint() { MainWindow->Invalidate(); }

// The main button does what the flow's phase offers; while an update runs it does nothing.
void MainButton() {
    switch (Phase) {
    case PhaseNeedServer:
        OpenSettings();
        break;
    case PhaseFailed:
    case PhasePaused:
        // A failed or stopped repair goes on as a repair.
        StartUpdateTask(RepairMode);
        break;
    case PhaseReady:
        StartLaunchTask();
        break;
    default:
        break;
    }
}

// Written even when the language does not change, so a click always leaves launcher.ini in step.
void SwitchLanguage(UiLanguage language) {
    InterfaceLanguage = language;
    CurrentLauncherSettings.language = language;
    DialogLauncherSettings.language = language;
    // A failed write keeps the new language for this run.
    SaveLauncherSettings(CurrentLauncherSettings);
    FillNewsFields(News);
    if (SettingsOpen) FillEditCues();
}

// Moves the dialog's window size one mode down or up the list. A size that is not in the list
// goes to the first mode at least as large in area, whichever way the step goes.
void StepResolution(bool up) {
    if (DisplayModes.empty()) return;
    const int64_t count = static_cast<int64_t>(DisplayModes.size());
    const auto at = [](int64_t i) -> const DisplaySize& { return DisplayModes[static_cast<size_t>(i)]; };
    const int64_t area = int64_t{DialogGameSettings.width} * DialogGameSettings.height;
    int64_t index = count - 1;
    bool found = false;
    for (int64_t i = 0; i < count && !found; ++i) {
        if (at(i).width == DialogGameSettings.width && at(i).height == DialogGameSettings.height) {
            index = up ? i + 1 : i - 1;
            found = true;
        }
    }
    for (int64_t i = 0; i < count && !found; ++i) {
        if (int64_t{at(i).width} * at(i).height >= area) {
            index = i;
            found = true;
        }
    }
    index = std::clamp<int64_t>(index, 0, count - 1);
    DialogGameSettings.width = at(index).width;
    DialogGameSettings.height = at(index).height;
}

// The dialog goes back to the game's defaults, but keeps the connection and the game language.
void ResetDialogToDefaults() {
    GameSettings defaults;
    defaults.serverIp = DialogGameSettings.serverIp;
    defaults.serverPort = DialogGameSettings.serverPort;
    defaults.locale = DialogGameSettings.locale;
    DialogGameSettings = defaults;
    DialogLauncherSettings.closeOnPlay = true;
}

}  // namespace

void OnTargetClicked(int32_t id) {
    if (id >= TargetNewsLink) {
        const size_t index = static_cast<size_t>(id - TargetNewsLink);
        if (index < News.items.size()) OpenUrl(News.items[index].url);
        return;
    }
    if (id >= TargetHeaderLink) {
        const size_t index = static_cast<size_t>(id - TargetHeaderLink);
        const std::vector<NewsLink> links = HeaderLinks();
        if (index < links.size()) OpenUrl(links[index].url);
        return;
    }
    switch (id) {
    case TargetClose:
        MainWindow->RequestClose();
        break;
    case TargetMinimise:
        MainWindow->Minimise();
        break;
    case TargetLanguageVi:
    case TargetLanguageEn:
        SwitchLanguage(id == TargetLanguageEn ? UiLanguage::English : UiLanguage::Vietnamese);
        break;
    case TargetNewsTab:
    case TargetHistoryTab:
        NewsTab = id - TargetNewsTab;
        NewsScroll = 0;
        break;
    case TargetMain:
        MainButton();
        break;
    case TargetPlayWithoutUpdate:
        StartLaunchTask();
        break;
    case TargetSettings:
        OpenSettings();
        break;
    case TargetRepair:
        StartUpdateTask(true);
        break;
    case TargetOpenFolder:
        if (!OpenFolder(GameFolder)) ResultKind = ResultNoFileManager;
        break;
    case TargetOpenGameLog:
        OpenFile(GameLogPath());
        break;
    case TargetRefreshStatus:
        StartStatusTask();
        break;
    case TargetStop:
        // The link stops whatever runs: an update, or a start of the game waiting for its ticket.
        if (UpdateRunning.load()) {
            // The bar stays where the player stopped it while the run is paused.
            PausedShare = static_cast<float>(ProgressPercent()) / 100;
            StopRequested.exchange(true);
        }
        if (LaunchRunning) LaunchStopRequested.exchange(true);
        break;
    case TargetPreviousResolution:
    case TargetNextResolution:
        StepResolution(id == TargetNextResolution);
        break;
    case TargetWindowed:
    case TargetFullScreen:
        DialogGameSettings.windowed = id == TargetWindowed;
        break;
    case TargetLookClassic:
        DialogGameSettings.look = "Classic";
        break;
    case TargetLookEnhanced:
        DialogGameSettings.look = "Enhanced";
        break;
    case TargetVsync:
        DialogGameSettings.vsync = !DialogGameSettings.vsync;
        break;
    case TargetCloseOnPlay:
        DialogLauncherSettings.closeOnPlay = !DialogLauncherSettings.closeOnPlay;
        break;
    case TargetSave:
        SaveSettings();
        break;
    case TargetCancel:
    case TargetDialogClose:
        CloseSettings();
        break;
    case TargetDefaults:
        ResetDialogToDefaults();
        break;
    default:
        if (id >= TargetGameLanguage) {
            const size_t index = static_cast<size_t>(id - TargetGameLanguage);
            const auto options = GameLanguageOptions();
            if (index < options.size()) DialogGameSettings.locale = options[index].first;
        }
        break;
    }
    Repaint();
}

void OpenUrl(std::string_view url) {
    // A desktop without xdg-open cannot show the page: the status line says so.
    if (IsWebAddress(url) && !OpenInBrowser(url)) ResultKind = ResultNoBrowser;
}

std::vector<std::string> RelaunchArguments(long processId, bool play) {
    std::vector<std::string> arguments{"--updated", std::to_string(processId)};
    if (play) arguments.push_back("--play");
    return arguments;
}

void RelaunchLauncher() {
    // The new launcher waits for this process to end before it takes the folder's lock. When it
    // cannot be started this window stays open, and the player restarts the launcher by hand.
    if (StartDetached(LauncherProgram, RelaunchArguments(OwnProcessId(), PlayAfterUpdate),
                      GameFolder)) {
        MainWindow->Destroy();
    }
}

}  // namespace launcher
