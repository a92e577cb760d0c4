/*
 * Checks the settings dialog from opening to saving, along with the address, folder and pixel
 * helpers it depends on. Opening copies settings into working copies and edit boxes; a test then
 * edits those, and SaveSettings checks them, writes the two ini files and restarts background work
 * where an address changed. The fixtures share one app object whose edit pointers lead to boxes
 * they own, and results of background work reach the app only when a test calls HandleNext. A
 * second fixture builds on the first to cover the one-time offer of the game folder.
 */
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
#include "platform/RecordingCanvas.h"
#include "shell/GameFolderChoice.h"
#include "shell/Input.h"
#include "support/ScopedVariable.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class SettingsControllerTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Focus is compared by these ids, in app.focusedEdit and in window_.focus, so each box
        // needs its own target id before the dialog first opens.
        server_.id = TargetServerEdit;
        content_.id = TargetContentUrlEdit;
        app.serverEdit = &server_;
        app.contentUrlEdit = &content_;
    }

    // Opens the dialog and types the two fields.
    void Type(std::u16string_view server, std::u16string_view content) {
        // Opening must come first: it fills both boxes from the current settings and would
        // overwrite text set before it.
        OpenSettings(app);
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

// Sizes are given at 96 DPI and scaled by dpi / 96, with halves rounded up. At 120 DPI the left
// edge is 530 * 1.25 = 662.5, so 663; at 144 DPI the top is 219 * 1.5 = 328.5, so 329.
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
    // The same scaling on plain lengths: 1000 * 144 / 96 = 1500, and 620 * 120 / 96 = 775.
    EXPECT_EQ(DipsToPixels(1000, 144), 1500);
    EXPECT_EQ(DipsToPixels(620, 144), 930);
    EXPECT_EQ(DipsToPixels(620, 120), 775);
}

TEST_F(SettingsControllerTest, OpenFillsTheWorkingCopiesAndFocusesAnEmptyAddress) {
    InterfaceLanguage = UiLanguage::English;
    // The game settings are read from this file at opening, whereas the content URL below comes
    // from the settings held in memory.
    WriteFile(GameConfigPath(), "[Window]\nWidth=1280\nHeight=720\n");
    app.launcherSettings.contentUrl = "http://cdn.example";
    // An old error and a hover target are planted so that the checks after opening prove both are
    // reset.
    app.dialogError = Untranslated(u"old");
    app.hoverTarget = 7;
    OpenSettings(app);
    EXPECT_TRUE(app.settingsOpen);
    EXPECT_EQ(app.hoverTarget, 0);
    EXPECT_TRUE(app.dialogError.empty());
    EXPECT_EQ(app.dialogGameSettings.width, 1280);
    EXPECT_EQ(app.dialogLauncherSettings.contentUrl, "http://cdn.example");
    EXPECT_EQ(server_.text, u"");
    EXPECT_EQ(content_.text, u"http://cdn.example");
    EXPECT_EQ(server_.cue, u"e.g. https://zevelor.vn");
    // With no address known the hint keeps the literal "<server>"; the second opening below puts
    // the real address in its place.
    EXPECT_EQ(content_.cue, u"automatic: http://<server>:5180");
    EXPECT_TRUE(server_.visible && content_.visible);
    EXPECT_FLOAT_EQ(server_.box.left, 530);
    EXPECT_FLOAT_EQ(content_.box.top, 289);
    EXPECT_EQ(app.focusedEdit, TargetServerEdit);
    EXPECT_EQ(window_.focus, TargetServerEdit);

    // An address known (here from the command line) goes into the field; the focus stays put.
    CloseSettings(app);
    EXPECT_FALSE(server_.visible || content_.visible);
    EXPECT_EQ(app.focusedEdit, 0);
    // The language changes while the dialog is closed, and the next opening is expected to set the
    // hints in the new one.
    InterfaceLanguage = UiLanguage::Vietnamese;
    app.ServerAddress() = "10.0.0.1";
    OpenSettings(app);
    EXPECT_EQ(server_.text, u"10.0.0.1");
    EXPECT_EQ(server_.cue, u"vd. https://zevelor.vn");
    EXPECT_EQ(content_.cue, u"tự động: http://10.0.0.1:5180");
    EXPECT_EQ(app.focusedEdit, 0);
}

// Only the first failing check is reported, and the focus moves to the box it concerns. The order
// is: empty address, malformed address, then the update server's scheme. The first and third rows
// have both fields wrong, and the address error wins.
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
    // A refused save leaves the dialog open, so from the second row on Type opens it again over
    // itself, and the previous row's error and text must not carry over.
    for (const auto& c : cases) {
        Type(c.server, c.content);
        SaveSettings(app);
        EXPECT_TRUE(app.settingsOpen);
        EXPECT_EQ(Shown(app.dialogError), c.error);
        EXPECT_EQ(app.focusedEdit, c.focus);
        EXPECT_EQ(window_.focus, c.focus);
    }
    // Checked after all the refused saves: none of them may have written either file, not even the
    // valid part of its input.
    EXPECT_FALSE(PathExists(GameConfigPath()));
    EXPECT_FALSE(PathExists(LauncherIniPath()));

    InterfaceLanguage = UiLanguage::Vietnamese;
    // The last row uses "a", a single word that passes as a host name, so that the check of the
    // update server is reached.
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
        SaveSettings(app);
        EXPECT_EQ(Shown(app.dialogError), c.error);
    }
}

TEST_F(SettingsControllerTest, SavingWithoutAChangeWritesBothFilesAndStartsNothing) {
    app.ServerAddress() = "10.0.0.1";
    // Ready and Up are set beforehand because a restart would show as Updating and Checking;
    // finding them unchanged at the end proves nothing was started.
    app.phase = Phase::Ready;
    app.status.state = ServerState::Up;
    InterfaceLanguage = UiLanguage::English;
    // The blanks are trimmed before the comparison, so this counts as the address already in use.
    Type(u" 10.0.0.1 ", u"");
    // The working copies are changed after Type, since opening the dialog inside it would reload
    // them.
    app.dialogGameSettings.width = 1280;
    app.dialogLauncherSettings.closeOnPlay = false;
    SaveSettings(app);
    EXPECT_FALSE(app.settingsOpen);
    EXPECT_FALSE(server_.visible);
    EXPECT_EQ(app.focusedEdit, 0);
    EXPECT_EQ(ResultText(app.resultKind, 0, u"", false), u"Settings saved.");
    // A save has to reach both places: these lines read the files back, and the later ones look at
    // the settings in memory.
    EXPECT_EQ(IniReadString(GameConfigPath(), "Window", "Width", ""), "1280");
    EXPECT_EQ(IniReadString(GameConfigPath(), "CONNECTION SETTINGS", "ServerIP", ""), "10.0.0.1");
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "en");
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "CloseOnPlay", ""), "0");
    EXPECT_EQ(app.gameSettings.width, 1280);
    EXPECT_FALSE(app.launcherSettings.closeOnPlay);
    EXPECT_EQ(app.status.state, ServerState::Up);
    EXPECT_FALSE(app.statusRunning || app.updateRunning);
    EXPECT_EQ(app.phase, Phase::Ready);
}

TEST_F(SettingsControllerTest, AReadOnlyConfigStillAppliesTheSettingsForThisRun) {
    app.ServerAddress() = "10.0.0.1";
    WriteFile(GameConfigPath(), "[Window]\nWidth=800\n");
    // Makes the write to config.ini fail. This needs an ordinary user, because permission bits
    // don't stop root from opening a file for writing.
    fs::permissions(GameConfigPath(), fs::perms::owner_read);
    Type(u"10.0.0.1", u"");
    // Three widths tell the sources apart: 800 is what the locked file keeps, 1600 is what this
    // run uses, and 1024 later is an outside edit made after a good save.
    app.dialogGameSettings.width = 1600;
    SaveSettings(app);
    EXPECT_EQ(app.resultKind, ResultKind::SettingsNotSaved);
    EXPECT_EQ(app.gameSettings.width, 1600);
    EXPECT_FALSE(PathExists(LauncherIniPath())) << "launcher.ini is written only after config.ini";
    EXPECT_EQ(ReadFile(GameConfigPath()), "[Window]\nWidth=800\n");

    // The dialog then shows the settings in effect, not the file that is behind them.
    OpenSettings(app);
    EXPECT_EQ(app.dialogGameSettings.width, 1600);
    CloseSettings(app);
    // A save that works again makes the file the reference once more.
    fs::permissions(GameConfigPath(), fs::perms::owner_read | fs::perms::owner_write);
    Type(u"10.0.0.1", u"");
    SaveSettings(app);
    ASSERT_EQ(app.resultKind, ResultKind::SettingsSaved);
    // Memory still holds 1600 here, so reading 1024 from the dialog shows that the file is
    // consulted again.
    WriteFile(GameConfigPath(), "[Window]\nWidth=1024\n");
    OpenSettings(app);
    EXPECT_EQ(app.dialogGameSettings.width, 1024);
}

// Uses a real local server, so the restarted requests travel over HTTP and their reports come back
// through the window's queue.
TEST_F(SettingsControllerTest, AChangedServerRestartsStatusNewsAndAnIdleUpdate) {
    fs::create_directories(folder_ / "tree");
    dev::DevServer service(folder_ / "tree");
    dev::LauncherEndpoints endpoints(service);
    endpoints.SetPlayers(5);
    service.Start();

    // A first address: everything restarts, and the update's progress replaces the save text.
    app.status.state = ServerState::Down;
    // The added slash is stripped on saving, which is why the stored address equals BaseUrl()
    // without it.
    Type(ToWide(service.BaseUrl() + "/"), u"");
    SaveSettings(app);
    EXPECT_EQ(app.ServerAddress(), service.BaseUrl());
    EXPECT_EQ(app.status.state, ServerState::Checking);
    EXPECT_TRUE(app.statusRunning);
    EXPECT_TRUE(app.updateRunning);
    EXPECT_EQ(app.phase, Phase::Updating);
    EXPECT_EQ(app.resultKind, ResultKind::None);
    // The three jobs finish in no fixed order, so their names are gathered in a set. Three calls
    // yielding three different names also mean that each reported exactly once.
    std::set<std::string_view> seen;
    for (int i = 0; i < 3; ++i) seen.insert(HandleNext());
    // Nothing is published on this server, so the update fails.
    EXPECT_EQ(seen, (std::set<std::string_view>{Report::StatusDone.name, Report::NewsDone.name,
                                                Report::UpdateFailed.name}));
    EXPECT_EQ(app.status.players, 5);

    // Only the update server changes, while an update runs: status and news restart, the run
    // goes on with the old address.
    app.updateRunning = true;
    app.phase = Phase::Updating;
    Type(ToWide(service.BaseUrl()), ToWide(service.BaseUrl() + "/cdn///"));
    SaveSettings(app);
    EXPECT_EQ(app.launcherSettings.contentUrl, service.BaseUrl() + "/cdn");
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "ContentUrl", ""), service.BaseUrl() + "/cdn");
    EXPECT_EQ(app.resultKind, ResultKind::SettingsSaved);
    EXPECT_TRUE(app.statusRunning);
    seen.clear();
    for (int i = 0; i < 2; ++i) seen.insert(HandleNext());
    EXPECT_EQ(seen, (std::set<std::string_view>{Report::StatusDone.name, Report::NewsDone.name}));
    EXPECT_TRUE(window_.QueueEmpty());

    // Once the running one ends, a run with the new update server follows it.
    EXPECT_TRUE(app.updateQueued);
    // Counted before the pretended run is ended, so that the difference belongs to the follow-up
    // run alone.
    const int64_t asked = service.Hits("/cdn/content/timestamp.txt");
    // Ending the run by hand is what releases the queued one: the call itself starts it and clears
    // updateQueued. That run fails too, as nothing is published under "/cdn", but its one extra
    // request for timestamp.txt proves that it used the new address.
    UpdateFailed(app, Untranslated(u"the old server's run"), false);
    EXPECT_TRUE(app.updateRunning);
    EXPECT_FALSE(app.updateQueued);
    EXPECT_EQ(HandleNext(), Report::UpdateFailed.name);
    EXPECT_EQ(service.Hits("/cdn/content/timestamp.txt"), asked + 1);
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// The packaged launcher's first start offers the game folder in the dialog: kept as it is, the
// install begins there; another one is kept, the packaged launcher started again for it, and the
// folder this start made goes. A folder that is no full path is refused.
class GameFolderOfferTest : public SettingsControllerTest {
protected:
    void SetUp() override {
        // The base goes first, since it prepares the app and the two other boxes that this setup
        // adds to.
        SettingsControllerTest::SetUp();
        folderEdit_.id = TargetGameFolderEdit;
        app.gameFolderEdit = &folderEdit_;
        // A stand-in for the packaged launcher that notes how it was started.
        app.packagedLauncher = folder_path() / "usr" / "bin" / "ze-launcher";
        // The script writes its arguments to a file named after itself plus ".ran", which lets a
        // test see both that it was started and with what.
        WriteFile(app.packagedLauncher, "#!/bin/sh\necho \"$@\" > \"$0.ran\"\n");
        fs::permissions(app.packagedLauncher, fs::perms::owner_all);
        // The running program is placed inside GameFolder, so the folder is not empty when a
        // different choice makes it go.
        app.launcherProgram = GameFolder / "ze-launcher";
        WriteFile(app.launcherProgram, "copy");
        // A valid address keeps SaveSettings from stopping at the server field, and it is the
        // value expected after "--server" when the launcher is started again.
        app.ServerAddress() = "10.0.0.9";
        app.phase = Phase::Ready;
    }
    void TearDown() override {
        // The member initialiser took this value while the fixture was being constructed, before
        // SetUp replaced it.
        app.launcherProgram = savedProgram_;
        SettingsControllerTest::TearDown();
    }
    Path folder_path() { return test::ShellTest::folder_.path(); }

    EditBox folderEdit_;
    Path savedProgram_ = app.launcherProgram;
    // Both variables point into the test's own folder, so the recorded choice and "~/" resolve
    // there and not in the home of whoever runs the tests.
    test::ScopedVariable config_{"XDG_CONFIG_HOME", (test::ShellTest::folder_.path() / "config").c_str()};
    test::ScopedVariable home_{"HOME", (test::ShellTest::folder_.path() / "home").c_str()};
};

TEST_F(GameFolderOfferTest, TheFirstStartOffersTheGameFolder) {
    OpenSettings(app);
    EXPECT_TRUE(folderEdit_.visible);
    EXPECT_EQ(folderEdit_.text, ToWide(GameFolder.string()));
    RecordingCanvas canvas;
    InterfaceLanguage = UiLanguage::English;
    // The label is looked up in the recorded drawing by its exact English text, so the language
    // has to be set before painting.
    PaintAndKeepLayout(app, canvas);
    const std::vector<DrawOp> ops = canvas.Ops();
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const DrawOp& op) { return op.text == u"Game folder"; }));

    // The dialog stays open after the refusal, so the next path is typed straight into the box;
    // reopening would fill in the default folder again.
    SetEditText(folderEdit_, u"relative/games");
    SaveSettings(app);
    EXPECT_TRUE(app.settingsOpen);
    EXPECT_EQ(Shown(app.dialogError), u"The game folder is a full path, like ~/Games/ZE Velor.");
    EXPECT_EQ(app.focusedEdit, TargetGameFolderEdit);

    // "~/" is the home folder.
    SetEditText(folderEdit_, u"~/Spiele/ZE");
    SaveSettings(app);
    const Path chosen = folder_path() / "home" / "Spiele" / "ZE";
    EXPECT_EQ(ReadFile(folder_path() / "config" / "ze-velor" / "game-folder"), chosen.string() + "\n");
    Path ran = app.packagedLauncher;
    // Appending with += extends the file name to "ze-launcher.ran"; the / operator would name an
    // entry below it instead.
    ran += ".ran";
    // The launcher runs as a separate process, so its trace is polled for, at 10 ms a try and up
    // to 3000 tries, about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(ran), "--server 10.0.0.9\n");
    // After handing over, this launcher closes its window and starts no update of its own.
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_FALSE(fs::exists(GameFolder)) << "the folder the first start made goes";
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_FALSE(app.updateRunning);
}

TEST_F(GameFolderOfferTest, KeptAsItIsTheInstallBeginsAndLaterOpeningsOfferNothing) {
    // Saving and closing without saving both count as keeping the offered folder, so both must end
    // the offer and start the waiting install.
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        // Set anew in each round, because answering the offer clears it, and an empty path means
        // there is nothing to offer.
        app.packagedLauncher = folder_path() / "usr" / "bin" / "ze-launcher";
        OpenSettings(app);
        if (save) {
            SaveSettings(app);
        } else {
            CloseSettings(app);
        }
        EXPECT_FALSE(app.settingsOpen);
        EXPECT_TRUE(app.packagedLauncher.empty());
        EXPECT_TRUE(app.updateRunning) << "the install waited for the folder";
        EXPECT_EQ(window_.destroyed, 0);
        EXPECT_TRUE(fs::exists(GameFolder));
        while (app.updateRunning) HandleNext();
        // The update has been drained by now, so if closing this second time started another
        // install, updateRunning would show it.
        OpenSettings(app);
        EXPECT_FALSE(folderEdit_.visible);
        CloseSettings(app);
        EXPECT_FALSE(app.updateRunning);
    }
}

// An empty Path means refusal. Surrounding blanks and a trailing slash are dropped, "~" alone or
// before a slash becomes HOME, and ".." is resolved, so "/a/../b" gives "/b". Relative paths and
// the "~player" form are refused, as is a line break, since the chosen folder is stored as a
// single line.
TEST(GameFolderChoiceTest, TypedFoldersAreFullPaths) {
    test::ScopedVariable home("HOME", "/home/player");
    EXPECT_EQ(TypedGameFolder("  /srv/games/ZE/  "), Path("/srv/games/ZE"));
    EXPECT_EQ(TypedGameFolder("~/Games/ZE Velor"), Path("/home/player/Games/ZE Velor"));
    EXPECT_EQ(TypedGameFolder("~"), Path("/home/player"));
    EXPECT_EQ(TypedGameFolder("/a/../b"), Path("/b"));
    for (const char* refused : {"", "games", "~player/games", "./x", "/a\nb"}) EXPECT_EQ(TypedGameFolder(refused), Path()) << refused;
}

}  // namespace
}  // namespace launcher
