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
#include "shell/EditBoxInput.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/EditBox.h"
#include "state/StatusLine.h"

namespace launcher {

namespace {

void Repaint() { App.window->Invalidate(); }

// The box's text as the settings take it: UTF-8 without blanks at either end.
std::string FieldText(const EditBox* box) { return box ? Trim(ToUtf8(box->text)) : std::string(); }

void RemoveTrailingSlashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

// Keeps the dialog open with `message` and the focus in the field to fix.
void RefuseSave(TextPair message, int32_t editId) {
    App.dialogError = std::move(message);
    FocusEdit(editId);
    Repaint();
}

}  // namespace

void FillEditBoxes() {
    if (App.serverEdit) SetEditText(*App.serverEdit, ToWide(App.dialogGameSettings.serverIp));
    if (App.contentUrlEdit) SetEditText(*App.contentUrlEdit, ToWide(App.dialogLauncherSettings.contentUrl));
    FillEditCues();
}

void FillEditCues() {
    const std::string& server = App.dialogGameSettings.serverIp;
    if (App.serverEdit) App.serverEdit->cue = u"vd. " + ToWide(ServiceSiteUrl);
    if (App.contentUrlEdit) {
        // Which update server an empty field stands for.
        App.contentUrlEdit->cue = Tr(u"automatic: ", u"tự động: ") +
                              ServiceBaseUrl(server.empty() ? "<server>" : server, LauncherSettings{});
    }
}

void OpenSettings() {
    // After a save that failed, the file is behind the settings in effect: those are shown.
    App.dialogGameSettings = App.settingsUnsaved ? App.gameSettings : LoadGameSettings();
    if (App.dialogGameSettings.serverIp.empty()) App.dialogGameSettings.serverIp = App.ServerAddress();
    App.dialogLauncherSettings = App.launcherSettings;
    const DisplayInfo display = QueryPrimaryDisplay();
    App.displayModes = ListDisplayModes(display.modes, display.screenWidth, display.screenHeight);
    App.dialogError = {};
    FillEditBoxes();
    const std::string& server = App.dialogGameSettings.serverIp;
    App.settingsOpen = true;
    App.hoverTarget = 0;
    PlaceEditControl(App.serverEdit, ServerFieldRect);
    PlaceEditControl(App.contentUrlEdit, ContentUrlFieldRect);
    FocusEdit(server.empty() ? TargetServerEdit : 0);
    Repaint();
}

void SaveSettings() {
    const std::string serverText = FieldText(App.serverEdit);
    std::string content = FieldText(App.contentUrlEdit);
    RemoveTrailingSlashes(content);
    if (App.gameRunning) {
        // The game reads config.ini, and may write it, while it runs.
        return RefuseSave({u"Close the game first: it uses these settings while it runs.",
                           u"Hãy đóng game trước: game đang dùng các cài đặt này."},
                          0);
    }
    if (serverText.empty()) {
        return RefuseSave({u"Enter the server's address.", u"Hãy nhập địa chỉ máy chủ."}, TargetServerEdit);
    }
    const std::string server = NormalizeServerAddress(serverText);
    if (server.empty()) return RefuseSave(AddressFormatMessage(), TargetServerEdit);
    if (!content.empty() && !IsWebAddress(content)) {
        return RefuseSave({u"The update server starts with http:// or https://.",
                           u"Máy chủ cập nhật phải bắt đầu bằng http:// hoặc https://."},
                          TargetContentUrlEdit);
    }
    const bool changed =
        server != App.ServerAddress() || content != App.launcherSettings.contentUrl;
    App.dialogGameSettings.serverIp = server;
    App.dialogLauncherSettings.contentUrl = content;
    App.dialogLauncherSettings.language = InterfaceLanguage;
    const bool saved =
        SaveGameSettings(App.dialogGameSettings) && SaveLauncherSettings(App.dialogLauncherSettings);
    // The settings take effect for this run even when they could not be written.
    App.gameSettings = App.dialogGameSettings;
    App.launcherSettings = App.dialogLauncherSettings;
    CloseSettings();
    App.resultKind = saved ? ResultKind::SettingsSaved : ResultKind::SettingsNotSaved;
    App.settingsUnsaved = !saved;
    if (changed) {
        App.status = NeverQueriedStatus;
        StartStatusTask();
        StartNewsTask();
        // A running update finishes with the old address; a run with the new one follows it.
        if (App.updateRunning.load()) {
            App.updateQueued = true;
        } else {
            StartUpdateTask(false);
        }
    }
    Repaint();
}

void CloseSettings() {
    App.settingsOpen = false;
    PlaceEditControl(App.serverEdit, ServerFieldRect);
    PlaceEditControl(App.contentUrlEdit, ContentUrlFieldRect);
    FocusEdit(0);
    Repaint();
}

void LayoutEditControls() {
    PlaceEditControl(App.serverEdit, ServerFieldRect);
    PlaceEditControl(App.contentUrlEdit, ContentUrlFieldRect);
}

void PlaceEditControl(EditBox* box, const Rect& field) {
    if (!box) return;
    // The box lies on whole pixels, as a native control would, and is kept in Dips.
    const PixelRect pixels = EditControlPixels(field, App.dpi);
    const float dips = 96.0f / static_cast<float>(App.dpi);
    box->box = Rect{pixels.x * dips, pixels.y * dips, (pixels.x + pixels.width) * dips,
                    (pixels.y + pixels.height) * dips};
    box->visible = App.settingsOpen;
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

void FocusEdit(int32_t editId) {
    // An input method's unfinished text goes with the focus.
    if (editId != App.focusedEdit) {
        if (EditBox* previous = EditById(App, App.focusedEdit)) previous->composition.clear();
    }
    App.focusedEdit = editId;
    App.window->SetFocus(editId);
    Repaint();
}

}  // namespace launcher
