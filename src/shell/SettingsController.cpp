#include "shell/SettingsController.h"

#include <cmath>

#include "platform/Display.h"
#include "platform/Window.h"
#include "screen/EditBoxView.h"
#include "screen/SettingsView.h"
#include "services/GameSettings.h"
#include "services/LauncherSettings.h"
#include "services/ServerAddress.h"
#include "services/ServiceSite.h"
#include "services/Text.h"
#include "platform/Process.h"
#include "services/GameFolder.h"
#include "shell/EditBoxInput.h"
#include "shell/GameFolderChoice.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/EditBox.h"
#include "state/StatusLine.h"

namespace launcher {

namespace {

void Repaint(AppState& app) { app.window->Invalidate(); }

// The box's text as the settings take it: UTF-8 without blanks at either end.
std::string FieldText(const EditBox* box) { return box ? Trim(ToUtf8(box->text)) : std::string(); }

void RemoveTrailingSlashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

// Keeps the dialog open with `message` and the focus in the field to fix.
void RefuseSave(AppState& app, TextPair message, int32_t editId) {
    app.dialogError = std::move(message);
    FocusEdit(app, editId);
    Repaint(app);
}

// The edit boxes on their fields; the game folder's only while the dialog offers it.
void PlaceEditBoxes(AppState& app) {
    PlaceEditControl(app, app.serverEdit, ServerFieldRect);
    PlaceEditControl(app, app.contentUrlEdit, ContentUrlFieldRect);
    PlaceEditControl(app, app.gameFolderEdit, GameFolderFieldRect);
    if (app.gameFolderEdit && app.packagedLauncher.empty()) app.gameFolderEdit->visible = false;
}

// The first start of the packaged launcher, saved with another game folder: the choice is kept
// and the packaged launcher started again, which puts its copy, and the game, there. This window
// ends, and the folder it started in goes when it holds only what this start made.
void MoveGameFolder(AppState& app, const Path& folder, const std::string& server) {
    const TextPair refusal{u"The game cannot go in that folder: it cannot be made, or the launcher not started there.",
                           u"Không thể đặt game vào thư mục này: không tạo được thư mục hoặc không mở được launcher ở đó."};
    if (!CreateFolders(folder) || !KeepGameFolder(folder)) return RefuseSave(app, refusal, TargetGameFolderEdit);
    if (!StartDetached(app.packagedLauncher, {"--server", server}, app.packagedLauncher.parent_path())) {
        KeepGameFolder(GameFolder);
        return RefuseSave(app, refusal, TargetGameFolderEdit);
    }
    RemoveUnusedGameFolder(GameFolder, app.launcherProgram);
    app.window->Destroy();
}

}  // namespace

void FillEditBoxes(AppState& app) {
    if (app.serverEdit) SetEditText(*app.serverEdit, ToWide(app.dialogGameSettings.serverIp));
    if (app.contentUrlEdit) SetEditText(*app.contentUrlEdit, ToWide(app.dialogLauncherSettings.contentUrl));
    if (app.gameFolderEdit) SetEditText(*app.gameFolderEdit, ToWide(GameFolder.string()));
    FillEditCues(app);
}

void FillEditCues(AppState& app) {
    const std::string& server = app.dialogGameSettings.serverIp;
    if (app.serverEdit) app.serverEdit->cue = Tr(u"e.g. ", u"vd. ") + ToWide(ServiceSiteUrl);
    if (app.contentUrlEdit) {
        // Which update server an empty field stands for.
        app.contentUrlEdit->cue = Tr(u"automatic: ", u"tự động: ") +
                                  ServiceBaseUrl(server.empty() ? "<server>" : server, LauncherSettings{});
    }
}

void OpenSettings(AppState& app) {
    // After a save that failed, the file is behind the settings in effect: those are shown.
    app.dialogGameSettings = app.settingsUnsaved ? app.gameSettings : LoadGameSettings();
    if (app.dialogGameSettings.serverIp.empty()) app.dialogGameSettings.serverIp = app.ServerAddress();
    app.dialogLauncherSettings = app.launcherSettings;
    const DisplayInfo display = QueryPrimaryDisplay();
    app.displayModes = ListDisplayModes(display.modes, display.screenWidth, display.screenHeight);
    app.dialogError = {};
    FillEditBoxes(app);
    const std::string& server = app.dialogGameSettings.serverIp;
    if (!app.settingsOpen) app.focusBeforeDialog = app.keyFocus;
    app.settingsOpen = true;
    app.hoverTarget = 0;
    PlaceEditBoxes(app);
    FocusEdit(app, server.empty() ? TargetServerEdit : 0);
    Repaint(app);
}

void SaveSettings(AppState& app) {
    const std::string serverText = FieldText(app.serverEdit);
    std::string content = FieldText(app.contentUrlEdit);
    RemoveTrailingSlashes(content);
    if (app.gameRunning) {
        // The game reads config.ini, and may write it, while it runs.
        return RefuseSave(app,
                          {u"Close the game first: it uses these settings while it runs.",
                           u"Hãy đóng game trước: game đang dùng các cài đặt này."},
                          0);
    }
    if (serverText.empty()) {
        return RefuseSave(app, {u"Enter the server's address.", u"Hãy nhập địa chỉ máy chủ."},
                          TargetServerEdit);
    }
    const std::string server = NormalizeServerAddress(serverText);
    if (server.empty()) return RefuseSave(app, AddressFormatMessage(), TargetServerEdit);
    if (!content.empty() && !IsWebAddress(content)) {
        return RefuseSave(app,
                          {u"The update server starts with http:// or https://.",
                           u"Máy chủ cập nhật phải bắt đầu bằng http:// hoặc https://."},
                          TargetContentUrlEdit);
    }
    const bool firstStart = !app.packagedLauncher.empty();
    if (firstStart) {
        const Path folder = TypedGameFolder(FieldText(app.gameFolderEdit));
        if (folder.empty()) {
            return RefuseSave(app,
                              {u"The game folder is a full path, like ~/Games/ZE Velor.",
                               u"Thư mục game là một đường dẫn đầy đủ, như ~/Games/ZE Velor."},
                              TargetGameFolderEdit);
        }
        if (folder != GameFolder.lexically_normal()) return MoveGameFolder(app, folder, server);
        app.packagedLauncher.clear();
    }
    const bool changed = server != app.ServerAddress() || content != app.launcherSettings.contentUrl;
    app.dialogGameSettings.serverIp = server;
    app.dialogLauncherSettings.contentUrl = content;
    app.dialogLauncherSettings.language = InterfaceLanguage;
    const bool saved =
        SaveGameSettings(app.dialogGameSettings) && SaveLauncherSettings(app.dialogLauncherSettings);
    // The settings take effect for this run even when they could not be written.
    app.gameSettings = app.dialogGameSettings;
    app.launcherSettings = app.dialogLauncherSettings;
    CloseSettings(app);
    app.resultKind = saved ? ResultKind::SettingsSaved : ResultKind::SettingsNotSaved;
    app.settingsUnsaved = !saved;
    if (changed) {
        app.status = NeverQueriedStatus;
        StartStatusTask(app);
        StartNewsTask(app);
        // A running update finishes with the old address; a run with the new one follows it.
        if (app.updateRunning.load()) {
            app.updateQueued = true;
        } else {
            StartUpdateTask(app, false);
        }
    } else if (firstStart) {
        // The first start's install waited for the folder.
        StartUpdateTask(app, false);
    }
    Repaint(app);
}

void CloseSettings(AppState& app) {
    // The keys go on where they were before the dialog opened.
    if (app.settingsOpen) app.keyFocus = app.focusBeforeDialog;
    app.focusBeforeDialog = 0;
    app.settingsOpen = false;
    // Closed without a save on the packaged launcher's first start: the game goes in the
    // default folder, and its install begins.
    if (!app.packagedLauncher.empty()) {
        app.packagedLauncher.clear();
        PlaceEditBoxes(app);
        StartUpdateTask(app, false);
    }
    PlaceEditBoxes(app);
    FocusEdit(app, 0);
    Repaint(app);
}

void LayoutEditControls(AppState& app) {
    PlaceEditBoxes(app);
}

void PlaceEditControl(AppState& app, EditBox* box, const Rect& field) {
    if (!box) return;
    // The box lies on whole pixels, as a native control would, and is kept in Dips.
    const PixelRect pixels = EditControlPixels(field, app.dpi);
    const float dips = 96.0f / static_cast<float>(app.dpi);
    box->box = Rect{pixels.x * dips, pixels.y * dips, (pixels.x + pixels.width) * dips,
                    (pixels.y + pixels.height) * dips};
    box->visible = app.settingsOpen;
    ScrollToCaret(*box);
}

PixelRect EditControlPixels(const Rect& field, uint32_t dpi) {
    const float scale = static_cast<float>(dpi) / 96.0f;
    const auto round = [](float value) { return static_cast<int32_t>(std::lround(value)); };
    PixelRect pixels;
    pixels.height = round(20 * scale);
    const int32_t centre = round((field.top + field.bottom) * 0.5f * scale);
    pixels.width = round((field.right - field.left - 20) * scale);
    pixels.x = round((field.left + 10) * scale);
    pixels.y = centre - pixels.height / 2;
    return pixels;
}

std::string NormalizeServerAddress(std::string_view text) {
    const std::string address = Trim(text);
    if (address.find_first_of(" \\") != std::string::npos) return {};
    if (IsWebAddress(address)) {
        // A web address names a host, with an optional port, and no path.
        std::string web = address;
        RemoveTrailingSlashes(web);
        const size_t hostStart = address.starts_with("https://") ? 8 : 7;
        if (web.size() <= hostStart || web.find('/', hostStart) != std::string::npos) return {};
        return web;
    }
    if (address.find('/') != std::string::npos) return {};
    if (address.find(':') != std::string::npos) return address;
    if (address.find_first_not_of("0123456789.") == std::string::npos) return address;
    if (address.find('.') != std::string::npos) return "https://" + address;
    return address;
}

TextPair AddressFormatMessage() {
    const WideString example = ToWide(ServiceSiteUrl) + u".";
    return {u"The server address is an IP, a host name or a web address like " + example,
            u"Địa chỉ máy chủ là IP, tên miền hoặc địa chỉ web như " + example};
}

void FocusEdit(AppState& app, int32_t editId) {
    // An input method's unfinished text goes with the focus.
    if (editId != app.focusedEdit) {
        if (EditBox* previous = EditById(app, app.focusedEdit)) previous->composition.clear();
    }
    app.focusedEdit = editId;
    app.window->SetFocus(editId);
    Repaint(app);
}

}  // namespace launcher
