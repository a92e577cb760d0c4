#include "shell/SettingsController.h"

#include <cmath>

#include "platform/Display.h"
#include "platform/Window.h"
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

void Repaint() { MainWindow->Invalidate(); }

// The box's text as the settings take it: UTF-8 without blanks at either end.
std::string FieldText(const EditBox* box) { return box ? Trim(ToUtf8(box->text)) : std::string(); }

void RemoveTrailingSlashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

// Keeps the dialog open with `message` and the focus in the field to fix.
void RefuseSave(TextPair message, int32_t editId) {
    DialogError = std::move(message);
    FocusEdit(editId);
    Repaint();
}

}  // namespace

void FillEditBoxes() {
    if (ServerEdit) SetEditText(*ServerEdit, ToWide(DialogGameSettings.serverIp));
    if (ContentUrlEdit) SetEditText(*ContentUrlEdit, ToWide(DialogLauncherSettings.contentUrl));
    FillEditCues();
}

void FillEditCues() {
    const std::string& server = DialogGameSettings.serverIp;
    if (ServerEdit) ServerEdit->cue = u"vd. " + ToWide(ServiceSiteUrl);
    if (ContentUrlEdit) {
        // Which update server an empty field stands for.
        ContentUrlEdit->cue = Tr(u"automatic: ", u"tự động: ") +
                              ServiceBaseUrl(server.empty() ? "<server>" : server, LauncherSettings{});
    }
}

void OpenSettings() {
    // After a save that failed, the file is behind the settings in effect: those are shown.
    DialogGameSettings = SettingsUnsaved ? CurrentGameSettings : LoadGameSettings();
    if (DialogGameSettings.serverIp.empty()) DialogGameSettings.serverIp = ServerAddress();
    DialogLauncherSettings = CurrentLauncherSettings;
    const DisplayInfo display = QueryPrimaryDisplay();
    DisplayModes = ListDisplayModes(display.modes, display.screenWidth, display.screenHeight);
    DialogError = {};
    FillEditBoxes();
    const std::string& server = DialogGameSettings.serverIp;
    SettingsOpen = true;
    HoverTarget = 0;
    PlaceEditControl(ServerEdit, ServerFieldRect);
    PlaceEditControl(ContentUrlEdit, ContentUrlFieldRect);
    FocusEdit(server.empty() ? ServerEditId : 0);
    Repaint();
}

void SaveSettings() {
    const std::string serverText = FieldText(ServerEdit);
    std::string content = FieldText(ContentUrlEdit);
    RemoveTrailingSlashes(content);
    if (GameRunning) {
        // The game reads config.ini, and may write it, while it runs.
        return RefuseSave({u"Close the game first: it uses these settings while it runs.",
                           u"Hãy đóng game trước: game đang dùng các cài đặt này."},
                          0);
    }
    if (serverText.empty()) {
        return RefuseSave({u"Enter the server's address.", u"Hãy nhập địa chỉ máy chủ."}, ServerEditId);
    }
    const std::string server = NormalizeServerAddress(serverText);
    if (server.empty()) return RefuseSave(AddressFormatMessage(), ServerEditId);
    if (!content.empty() && !IsWebAddress(content)) {
        return RefuseSave({u"The update server starts with http:// or https://.",
                           u"Máy chủ cập nhật phải bắt đầu bằng http:// hoặc https://."},
                          ContentUrlEditId);
    }
    const bool changed =
        server != ServerAddress() || content != CurrentLauncherSettings.contentUrl;
    DialogGameSettings.serverIp = server;
    DialogLauncherSettings.contentUrl = content;
    DialogLauncherSettings.language = InterfaceLanguage;
    const bool saved =
        SaveGameSettings(DialogGameSettings) && SaveLauncherSettings(DialogLauncherSettings);
    // The settings take effect for this run even when they could not be written.
    CurrentGameSettings = DialogGameSettings;
    CurrentLauncherSettings = DialogLauncherSettings;
    CloseSettings();
    ResultKind = saved ? ResultSettingsSaved : ResultSettingsNotSaved;
    SettingsUnsaved = !saved;
    if (changed) {
        Status = NeverQueriedStatus;
        StartStatusTask();
        StartNewsTask();
        // A running update finishes with the old address; a run with the new one follows it.
        if (UpdateRunning.load()) {
            UpdateQueued = true;
        } else {
            StartUpdateTask(false);
        }
    }
    Repaint();
}

void CloseSettings() {
    SettingsOpen = false;
    PlaceEditControl(ServerEdit, ServerFieldRect);
    PlaceEditControl(ContentUrlEdit, ContentUrlFieldRect);
    FocusEdit(0);
    Repaint();
}

void LayoutEditControls() {
    PlaceEditControl(ServerEdit, ServerFieldRect);
    PlaceEditControl(ContentUrlEdit, ContentUrlFieldRect);
}

void PlaceEditControl(EditBox* box, const Rect& field) {
    if (!box) return;
    // The box lies on whole pixels, as a native control would, and is kept in Dips.
    const PixelRect pixels = EditControlPixels(field, Dpi);
    const float dips = 96.0f / static_cast<float>(Dpi);
    box->box = Rect{pixels.x * dips, pixels.y * dips, (pixels.x + pixels.width) * dips,
                    (pixels.y + pixels.height) * dips};
    box->visible = SettingsOpen;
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
    if (editId != FocusedEdit) {
        if (EditBox* previous = EditById(FocusedEdit)) previous->composition.clear();
    }
    FocusedEdit = editId;
    MainWindow->SetFocus(editId);
    Repaint();
}

}  // namespace launcher
