#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/CairoCanvas.h"
#include "platform/Ini.h"
#include "screen/SettingsView.h"
#include "services/GameSettings.h"
#include "services/LauncherSettings.h"
#include "services/Text.h"
#include "shell/EditBoxInput.h"
#include "shell/SettingsController.h"
#include "shell/ShellFixture.h"
#include "state/EditBox.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class SettingsControllerTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server_.id = TargetServerEdit;
        content_.id = TargetContentUrlEdit;
        App.serverEdit = &server_;
        App.contentUrlEdit = &content_;
    }

    // Opens the dialog and types the two fields.
    void Type(std::u16string_view server, std::u16string_view content) {
        OpenSettings();
        SetEditText(server_, server);
        SetEditText(content_, content);
    }

    EditBox server_, content_;
};

TEST(NormalizeServerAddressTest, AcceptsAddressesByTheFirstRuleThatApplies) {
    const struct {
        const char* text;
        const char* normalized;  // "" when refused
    } cases[] = {
        {" 10.0.0.1 ", "10.0.0.1"},
        {"\t10.0.0.1\r\n", "10.0.0.1"},
        {"10.0.0.1:44406", "10.0.0.1:44406"},
        {"[::1]:5180", "[::1]:5180"},
        {"::1", "::1"},
        {"play.zevelor.vn", "https://play.zevelor.vn"},
        {"localhost", "localhost"},
        {"http://10.0.0.1:8080/", "http://10.0.0.1:8080"},
        {"https://zevelor.vn///", "https://zevelor.vn"},
        {"https://zevelor.vn/game", ""},
        {"https://", ""},
        {"http:///", ""},
        {"HTTPS://zevelor.vn", ""},
        {"zevelor.vn/game", ""},
        {"play zevelor.vn", ""},
        {"play\\zevelor", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeServerAddress(c.text), c.normalized) << c.text;
}

TEST(EditControlPixelsTest, PlacesTheBoxInsideItsFieldAtEveryDpi) {
    const struct {
        uint32_t dpi;
        PixelRect rect;
    } cases[] = {
        {96, {530, 219, 330, 20}},
        {120, {663, 274, 413, 25}},
        {144, {795, 329, 495, 30}},
    };
    for (const auto& c : cases) {
        const PixelRect rect = EditControlPixels(ServerFieldRect, c.dpi);
        EXPECT_EQ(rect.x, c.rect.x) << c.dpi;
        EXPECT_EQ(rect.y, c.rect.y) << c.dpi;
        EXPECT_EQ(rect.width, c.rect.width) << c.dpi;
        EXPECT_EQ(rect.height, c.rect.height) << c.dpi;
    }
    // At 120 DPI the field starts at pixel 650: the box is 13 pixels in and 25 high.
    EXPECT_EQ(EditControlPixels(ServerFieldRect, 120).x - DipsToPixels(ServerFieldRect.left, 120), 13);
    EXPECT_EQ(DipsToPixels(1000, 144), 1500);
    EXPECT_EQ(DipsToPixels(620, 144), 930);
    EXPECT_EQ(DipsToPixels(620, 120), 775);
}

TEST_F(SettingsControllerTest, OpenFillsTheWorkingCopiesAndFocusesAnEmptyAddress) {
    InterfaceLanguage = UiLanguage::English;
    WriteFile(GameConfigPath(), "[Window]\nWidth=1280\nHeight=720\n");
    App.launcherSettings.contentUrl = "http://cdn.example";
    App.dialogError = Untranslated(u"old");
    App.hoverTarget = 7;
    OpenSettings();
    EXPECT_TRUE(App.settingsOpen);
    EXPECT_EQ(App.hoverTarget, 0);
    EXPECT_TRUE(App.dialogError.empty());
    EXPECT_EQ(App.dialogGameSettings.width, 1280);
    EXPECT_EQ(App.dialogLauncherSettings.contentUrl, "http://cdn.example");
    EXPECT_EQ(server_.text, u"");
    EXPECT_EQ(content_.text, u"http://cdn.example");
    EXPECT_EQ(server_.cue, u"vd. https://zevelor.vn");
    EXPECT_EQ(content_.cue, u"automatic: http://<server>:5180");
    EXPECT_TRUE(server_.visible && content_.visible);
    EXPECT_FLOAT_EQ(server_.box.left, 530);
    EXPECT_FLOAT_EQ(content_.box.top, 289);
    EXPECT_EQ(App.focusedEdit, TargetServerEdit);
    EXPECT_EQ(window_.focus, TargetServerEdit);

    // An address known (here from the command line) goes into the field; the focus stays put.
    CloseSettings();
    EXPECT_FALSE(server_.visible || content_.visible);
    EXPECT_EQ(App.focusedEdit, 0);
    InterfaceLanguage = UiLanguage::Vietnamese;
    App.ServerAddress() = "10.0.0.1";
    OpenSettings();
    EXPECT_EQ(server_.text, u"10.0.0.1");
    EXPECT_EQ(content_.cue, u"tự động: http://10.0.0.1:5180");
    EXPECT_EQ(App.focusedEdit, 0);
}

TEST_F(SettingsControllerTest, SaveChecksTheFieldsInOrder) {
    const WideString addressFormat =
        u"The server address is an IP, a host name or a web address like https://zevelor.vn.";
    const struct {
        std::u16string_view server;
        std::u16string_view content;
        WideString error;
        int32_t focus;
    } cases[] = {
        {u"", u"ftp://cdn", u"Enter the server's address.", TargetServerEdit},
        {u" \t ", u"", u"Enter the server's address.", TargetServerEdit},
        {u"bad/address", u"ftp://cdn", addressFormat, TargetServerEdit},
        {u"https://zevelor.vn/x", u"", addressFormat, TargetServerEdit},
        {u"10.0.0.1", u"ftp://cdn", u"The update server starts with http:// or https://.",
         TargetContentUrlEdit},
        {u"10.0.0.1", u"HTTP://cdn", u"The update server starts with http:// or https://.",
         TargetContentUrlEdit},
    };
    InterfaceLanguage = UiLanguage::English;
    for (const auto& c : cases) {
        Type(c.server, c.content);
        SaveSettings();
        EXPECT_TRUE(App.settingsOpen);
        EXPECT_EQ(Shown(App.dialogError), c.error);
        EXPECT_EQ(App.focusedEdit, c.focus);
        EXPECT_EQ(window_.focus, c.focus);
    }
    EXPECT_FALSE(PathExists(GameConfigPath()));
    EXPECT_FALSE(PathExists(LauncherIniPath()));

    InterfaceLanguage = UiLanguage::Vietnamese;
    const struct {
        std::u16string_view server;
        std::u16string_view content;
        WideString error;
    } vietnamese[] = {
        {u"", u"", u"Hãy nhập địa chỉ máy chủ."},
        {u"a b", u"", u"Địa chỉ máy chủ là IP, tên miền hoặc địa chỉ web như https://zevelor.vn."},
        {u"a", u"cdn", u"Máy chủ cập nhật phải bắt đầu bằng http:// hoặc https://."},
    };
    for (const auto& c : vietnamese) {
        Type(c.server, c.content);
        SaveSettings();
        EXPECT_EQ(Shown(App.dialogError), c.error);
    }
}

TEST_F(SettingsControllerTest, SavingWithoutAChangeWritesBothFilesAndStartsNothing) {
    App.ServerAddress() = "10.0.0.1";
    App.phase = Phase::Ready;
    App.status.state = ServerState::Up;
    InterfaceLanguage = UiLanguage::English;
    Type(u" 10.0.0.1 ", u"");
    App.dialogGameSettings.width = 1280;
    App.dialogLauncherSettings.closeOnPlay = false;
    SaveSettings();
    EXPECT_FALSE(App.settingsOpen);
    EXPECT_FALSE(server_.visible);
    EXPECT_EQ(App.focusedEdit, 0);
    EXPECT_EQ(ResultText(App.resultKind, 0, u"", false), u"Settings saved.");
    EXPECT_EQ(IniReadString(GameConfigPath(), "Window", "Width", ""), "1280");
    EXPECT_EQ(IniReadString(GameConfigPath(), "CONNECTION SETTINGS", "ServerIP", ""), "10.0.0.1");
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "en");
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "CloseOnPlay", ""), "0");
    EXPECT_EQ(App.gameSettings.width, 1280);
    EXPECT_FALSE(App.launcherSettings.closeOnPlay);
    EXPECT_EQ(App.status.state, ServerState::Up);
    EXPECT_FALSE(App.statusRunning || App.updateRunning);
    EXPECT_EQ(App.phase, Phase::Ready);
}

TEST_F(SettingsControllerTest, AReadOnlyConfigStillAppliesTheSettingsForThisRun) {
    App.ServerAddress() = "10.0.0.1";
    WriteFile(GameConfigPath(), "[Window]\nWidth=800\n");
    fs::permissions(GameConfigPath(), fs::perms::owner_read);
    Type(u"10.0.0.1", u"");
    App.dialogGameSettings.width = 1600;
    SaveSettings();
    EXPECT_EQ(App.resultKind, ResultKind::SettingsNotSaved);
    EXPECT_EQ(App.gameSettings.width, 1600);
    EXPECT_FALSE(PathExists(LauncherIniPath())) << "launcher.ini is written only after config.ini";
    EXPECT_EQ(ReadFile(GameConfigPath()), "[Window]\nWidth=800\n");

    // The dialog then shows the settings in effect, not the file that is behind them.
    OpenSettings();
    EXPECT_EQ(App.dialogGameSettings.width, 1600);
    CloseSettings();
    // A save that works again makes the file the reference once more.
    fs::permissions(GameConfigPath(), fs::perms::owner_read | fs::perms::owner_write);
    Type(u"10.0.0.1", u"");
    SaveSettings();
    ASSERT_EQ(App.resultKind, ResultKind::SettingsSaved);
    WriteFile(GameConfigPath(), "[Window]\nWidth=1024\n");
    OpenSettings();
    EXPECT_EQ(App.dialogGameSettings.width, 1024);
}

TEST_F(SettingsControllerTest, AChangedServerRestartsStatusNewsAndAnIdleUpdate) {
    fs::create_directories(folder_ / "tree");
    dev::DevServer service(folder_ / "tree");
    dev::LauncherEndpoints endpoints(service);
    endpoints.SetPlayers(5);
    service.Start();

    // A first address: everything restarts, and the update's progress replaces the save text.
    App.status.state = ServerState::Down;
    Type(ToWide(service.BaseUrl() + "/"), u"");
    SaveSettings();
    EXPECT_EQ(App.ServerAddress(), service.BaseUrl());
    EXPECT_EQ(App.status.state, ServerState::Checking);
    EXPECT_TRUE(App.statusRunning);
    EXPECT_TRUE(App.updateRunning);
    EXPECT_EQ(App.phase, Phase::Updating);
    EXPECT_EQ(App.resultKind, ResultKind::None);
    std::set<uint32_t> seen;
    for (int i = 0; i < 3; ++i) seen.insert(HandleNext());
    // Nothing is published on this server, so the update fails.
    EXPECT_EQ(seen, (std::set<uint32_t>{MsgStatusDone, MsgNewsDone, MsgUpdateFailed}));
    EXPECT_EQ(App.status.players, 5);

    // Only the update server changes, while an update runs: status and news restart, the run
    // goes on with the old address.
    App.updateRunning = true;
    App.phase = Phase::Updating;
    Type(ToWide(service.BaseUrl()), ToWide(service.BaseUrl() + "/cdn///"));
    SaveSettings();
    EXPECT_EQ(App.launcherSettings.contentUrl, service.BaseUrl() + "/cdn");
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "ContentUrl", ""), service.BaseUrl() + "/cdn");
    EXPECT_EQ(App.resultKind, ResultKind::SettingsSaved);
    EXPECT_TRUE(App.statusRunning);
    seen.clear();
    for (int i = 0; i < 2; ++i) seen.insert(HandleNext());
    EXPECT_EQ(seen, (std::set<uint32_t>{MsgStatusDone, MsgNewsDone}));
    EXPECT_TRUE(window_.QueueEmpty());

    // Once the running one ends, a run with the new update server follows it.
    EXPECT_TRUE(App.updateQueued);
    const int64_t asked = service.Hits("/cdn/content/timestamp.txt");
    HandleTaskMessage(MsgUpdateFailed, 0, new TextPair(Untranslated(u"the old server's run")));
    EXPECT_TRUE(App.updateRunning);
    EXPECT_FALSE(App.updateQueued);
    EXPECT_EQ(HandleNext(), MsgUpdateFailed);
    EXPECT_EQ(service.Hits("/cdn/content/timestamp.txt"), asked + 1);
}

}  // namespace
}  // namespace launcher
