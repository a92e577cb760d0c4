#include "shell/Actions.h"

#include <algorithm>

#include "launch/GameLog.h"
#include "launch/Ticket.h"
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
namespace {

void Repaint(AppState& app) { app.window->Invalidate(); }

// The main button does what the flow's phase offers; while an update runs it does nothing.
void MainButton(AppState& app) {
    switch (app.phase) {
    case Phase::NeedServer:
        OpenSettings(app);
        break;
    case Phase::Failed:
    case Phase::Paused:
        // A failed or stopped repair goes on as a repair.
        StartUpdateTask(app, app.repairMode);
        break;
    case Phase::Ready:
        // A release found meanwhile is installed first (UPDATE); PLAY asks the server before it
        // starts the game.
        if (app.newReleaseOut) {
            StartUpdateTask(app, false);
        } else {
            StartReleaseCheck(app, true);
        }
        break;
    default:
        break;
    }
}

// Written even when the language does not change, so a click always leaves launcher.ini in step.
void SwitchLanguage(AppState& app, UiLanguage language) {
    InterfaceLanguage = language;
    app.launcherSettings.language = language;
    app.dialogLauncherSettings.language = language;
    // A failed write keeps the new language for this run.
    SaveLauncherSettings(app.launcherSettings);
    FillNewsFields(app.news);
    if (app.settingsOpen) FillEditCues(app);
}

// Moves the dialog's window size one mode down or up the list. A size that is not in the list
// goes to the first mode at least as large in area, whichever way the step goes.
void StepResolution(AppState& app, bool up) {
    if (app.displayModes.empty()) return;
    const int64_t count = static_cast<int64_t>(app.displayModes.size());
    const auto at = [&app](int64_t i) -> const DisplaySize& {
        return app.displayModes[static_cast<size_t>(i)];
    };
    const int64_t area = int64_t{app.dialogGameSettings.width} * app.dialogGameSettings.height;
    int64_t index = count - 1;
    bool found = false;
    for (int64_t i = 0; i < count && !found; ++i) {
        if (at(i).width == app.dialogGameSettings.width && at(i).height == app.dialogGameSettings.height) {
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
    app.dialogGameSettings.width = at(index).width;
    app.dialogGameSettings.height = at(index).height;
}

// The dialog goes back to the game's defaults, but keeps the connection and the game language.
void ResetDialogToDefaults(AppState& app) {
    GameSettings defaults;
    defaults.serverIp = app.dialogGameSettings.serverIp;
    defaults.serverPort = app.dialogGameSettings.serverPort;
    defaults.locale = app.dialogGameSettings.locale;
    app.dialogGameSettings = defaults;
    app.dialogLauncherSettings.closeOnPlay = true;
}

}  // namespace

void OnTargetClicked(AppState& app, int32_t id) {
    if (id >= TargetNewsLink) {
        const size_t index = static_cast<size_t>(id - TargetNewsLink);
        if (index < app.news.items.size()) OpenUrl(app, app.news.items[index].url);
        return;
    }
    if (id >= TargetHeaderLink) {
        const size_t index = static_cast<size_t>(id - TargetHeaderLink);
        if (app.linksMenuOpen) {
            // A link of the menu, pressed from the keys, leaves the focus on "more": the link goes
            // with the menu.
            const auto& targets = app.lastFrame.targets;
            const auto more = std::find_if(targets.begin(), targets.end(),
                                           [](const HitTarget& t) { return t.id == TargetMoreLinks; });
            const bool inMenu = std::any_of(more, targets.end(), [id](const HitTarget& t) { return t.id == id; });
            if (inMenu && app.keyFocus == id) app.keyFocus = TargetMoreLinks;
            app.linksMenuOpen = false;
            Repaint(app);
        }
        const std::vector<NewsLink> links = HeaderLinks(app);
        if (index < links.size()) OpenUrl(app, links[index].url);
        return;
    }
    switch (id) {
    case TargetClose:
        app.window->RequestClose();
        break;
    case TargetMinimise:
        app.window->Minimise();
        break;
    case TargetLanguageVi:
    case TargetLanguageEn:
        SwitchLanguage(app, id == TargetLanguageEn ? UiLanguage::English : UiLanguage::Vietnamese);
        break;
    case TargetAlert:
        app.alertOpen = !app.alertOpen;
        break;
    case TargetMoreLinks:
        app.linksMenuOpen = !app.linksMenuOpen;
        break;
    case TargetNewsTab:
    case TargetHistoryTab:
        app.newsTab = id == TargetHistoryTab ? NewsTab::History : NewsTab::News;
        app.newsScroll = 0;
        break;
    case TargetMain:
        MainButton(app);
        break;
    case TargetPlayWithoutUpdate:
        app.playUnchecked = false;
        StartLaunchTask(app);
        break;
    case TargetSettings:
        OpenSettings(app);
        break;
    case TargetRepair:
        StartUpdateTask(app, true);
        break;
    case TargetOpenFolder:
        StartOpenTask(app, GameFolder.string(), ResultKind::FolderNotOpened);
        break;
    case TargetOpenGameLog:
        // After a failed preparation of Wine's prefix the link opens that log.
        StartOpenTask(app, (app.prefixFailed && app.resultKind == ResultKind::LaunchFailed ? PrefixLogPath() : GameLogPath()).string(),
                      ResultKind::LogNotOpened);
        break;
    case TargetRefreshStatus:
        StartStatusTask(app);
        break;
    case TargetStop:
        // The link stops whatever runs: an update, or a start of the game waiting for its ticket.
        if (app.updateRunning.load()) {
            // The bar stays where the player stopped it while the run is paused.
            app.pausedShare = static_cast<float>(ProgressPercent()) / 100;
            StopRequested.exchange(true);
        }
        if (app.launchRunning) LaunchStopRequested.exchange(true);
        break;
    case TargetPreviousResolution:
    case TargetNextResolution:
        StepResolution(app, id == TargetNextResolution);
        break;
    case TargetWindowed:
    case TargetFullScreen:
        app.dialogGameSettings.windowed = id == TargetWindowed;
        break;
    case TargetLookClassic:
        app.dialogGameSettings.look = "Classic";
        break;
    case TargetLookEnhanced:
        app.dialogGameSettings.look = "Enhanced";
        break;
    case TargetVsync:
        app.dialogGameSettings.vsync = !app.dialogGameSettings.vsync;
        break;
    case TargetCloseOnPlay:
        app.dialogLauncherSettings.closeOnPlay = !app.dialogLauncherSettings.closeOnPlay;
        break;
    case TargetSave:
        SaveSettings(app);
        break;
    case TargetCancel:
    case TargetDialogClose:
        CloseSettings(app);
        break;
    case TargetDefaults:
        ResetDialogToDefaults(app);
        break;
    default:
        if (id >= TargetGameLanguage) {
            const size_t index = static_cast<size_t>(id - TargetGameLanguage);
            const auto options = GameLanguageOptions(app);
            if (index < options.size()) app.dialogGameSettings.locale = options[index].first;
        }
        break;
    }
    Repaint(app);
}

void OpenUrl(AppState& app, std::string_view url) {
    if (IsWebAddress(url)) StartOpenTask(app, std::string(url), ResultKind::LinkNotOpened);
}

std::vector<std::string> RelaunchArguments(long processId, bool play) {
    std::vector<std::string> arguments{"--updated", std::to_string(processId)};
    if (play) arguments.push_back("--play");
    return arguments;
}

void RelaunchLauncher(AppState& app) {
    // The new launcher waits for this process to end before it takes the folder's lock. When it
    // cannot be started this window stays open, and the player restarts the launcher by hand.
    if (StartDetached(app.launcherProgram, RelaunchArguments(OwnProcessId(), app.playAfterUpdate),
                      GameFolder)) {
        app.window->Destroy();
    }
}

}  // namespace launcher
