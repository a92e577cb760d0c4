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

void Repaint() { App.window->Invalidate(); }

// The main button does what the flow's phase offers; while an update runs it does nothing.
void MainButton() {
    switch (App.phase) {
    case Phase::NeedServer:
        OpenSettings();
        break;
    case Phase::Failed:
    case Phase::Paused:
        // A failed or stopped repair goes on as a repair.
        StartUpdateTask(App.repairMode);
        break;
    case Phase::Ready:
        StartLaunchTask();
        break;
    default:
        break;
    }
}

// Written even when the language does not change, so a click always leaves launcher.ini in step.
void SwitchLanguage(UiLanguage language) {
    InterfaceLanguage = language;
    App.launcherSettings.language = language;
    App.dialogLauncherSettings.language = language;
    // A failed write keeps the new language for this run.
    SaveLauncherSettings(App.launcherSettings);
    FillNewsFields(App.news);
    if (App.settingsOpen) FillEditCues();
}

// Moves the dialog's window size one mode down or up the list. A size that is not in the list
// goes to the first mode at least as large in area, whichever way the step goes.
void StepResolution(bool up) {
    if (App.displayModes.empty()) return;
    const int64_t count = static_cast<int64_t>(App.displayModes.size());
    const auto at = [](int64_t i) -> const DisplaySize& { return App.displayModes[static_cast<size_t>(i)]; };
    const int64_t area = int64_t{App.dialogGameSettings.width} * App.dialogGameSettings.height;
    int64_t index = count - 1;
    bool found = false;
    for (int64_t i = 0; i < count && !found; ++i) {
        if (at(i).width == App.dialogGameSettings.width && at(i).height == App.dialogGameSettings.height) {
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
    App.dialogGameSettings.width = at(index).width;
    App.dialogGameSettings.height = at(index).height;
}

// The dialog goes back to the game's defaults, but keeps the connection and the game language.
void ResetDialogToDefaults() {
    GameSettings defaults;
    defaults.serverIp = App.dialogGameSettings.serverIp;
    defaults.serverPort = App.dialogGameSettings.serverPort;
    defaults.locale = App.dialogGameSettings.locale;
    App.dialogGameSettings = defaults;
    App.dialogLauncherSettings.closeOnPlay = true;
}

}  // namespace

void OnTargetClicked(int32_t id) {
    if (id >= TargetNewsLink) {
        const size_t index = static_cast<size_t>(id - TargetNewsLink);
        if (index < App.news.items.size()) OpenUrl(App.news.items[index].url);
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
        App.window->RequestClose();
        break;
    case TargetMinimise:
        App.window->Minimise();
        break;
    case TargetLanguageVi:
    case TargetLanguageEn:
        SwitchLanguage(id == TargetLanguageEn ? UiLanguage::English : UiLanguage::Vietnamese);
        break;
    case TargetNewsTab:
    case TargetHistoryTab:
        App.newsTab = id == TargetHistoryTab ? NewsTab::History : NewsTab::News;
        App.newsScroll = 0;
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
        if (!OpenFolder(GameFolder)) App.resultKind = ResultKind::NoFileManager;
        break;
    case TargetOpenGameLog:
        OpenFile(GameLogPath());
        break;
    case TargetRefreshStatus:
        StartStatusTask();
        break;
    case TargetStop:
        // The link stops whatever runs: an update, or a start of the game waiting for its ticket.
        if (App.updateRunning.load()) {
            // The bar stays where the player stopped it while the run is paused.
            App.pausedShare = static_cast<float>(ProgressPercent()) / 100;
            StopRequested.exchange(true);
        }
        if (App.launchRunning) LaunchStopRequested.exchange(true);
        break;
    case TargetPreviousResolution:
    case TargetNextResolution:
        StepResolution(id == TargetNextResolution);
        break;
    case TargetWindowed:
    case TargetFullScreen:
        App.dialogGameSettings.windowed = id == TargetWindowed;
        break;
    case TargetLookClassic:
        App.dialogGameSettings.look = "Classic";
        break;
    case TargetLookEnhanced:
        App.dialogGameSettings.look = "Enhanced";
        break;
    case TargetVsync:
        App.dialogGameSettings.vsync = !App.dialogGameSettings.vsync;
        break;
    case TargetCloseOnPlay:
        App.dialogLauncherSettings.closeOnPlay = !App.dialogLauncherSettings.closeOnPlay;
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
            if (index < options.size()) App.dialogGameSettings.locale = options[index].first;
        }
        break;
    }
    Repaint();
}

void OpenUrl(std::string_view url) {
    // A desktop without xdg-open cannot show the page: the status line says so.
    if (IsWebAddress(url) && !OpenInBrowser(url)) App.resultKind = ResultKind::NoBrowser;
}

std::vector<std::string> RelaunchArguments(long processId, bool play) {
    std::vector<std::string> arguments{"--updated", std::to_string(processId)};
    if (play) arguments.push_back("--play");
    return arguments;
}

void RelaunchLauncher() {
    // The new launcher waits for this process to end before it takes the folder's lock. When it
    // cannot be started this window stays open, and the player restarts the launcher by hand.
    if (StartDetached(LauncherProgram, RelaunchArguments(OwnProcessId(), App.playAfterUpdate),
                      GameFolder)) {
        App.window->Destroy();
    }
}

}  // namespace launcher
