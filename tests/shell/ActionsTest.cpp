#include <gtest/gtest.h>

#include <functional>

#include "launch/Ticket.h"
#include "platform/Ini.h"
#include "services/LauncherSettings.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/ShellFixture.h"
#include "support/ScopedVariable.h"
#include "ze-devserver/DevServer.h"

namespace launcher {
namespace {

using test::ReadFile;

class ActionsTest : public test::ShellTest {
protected:
    // An address where nothing answers, so a started update fails at once.
    void UseDeadServer() {
        dev::DevServer gone(folder_.path());
        gone.Start();
        ServerAddress() = gone.BaseUrl();
    }
};

TEST_F(ActionsTest, MainButtonFollowsThePhase) {
    UseDeadServer();
    ReleaseInstalled = true;
    const struct {
        int32_t phase;
        bool repair;
        std::function<void()> check;
    } cases[] = {
        {PhaseNeedServer, false, [] { EXPECT_TRUE(SettingsOpen); }},
        {PhaseFailed, true, [] { EXPECT_TRUE(UpdateRunning); EXPECT_TRUE(RepairMode); }},
        {PhaseFailed, false, [] { EXPECT_TRUE(UpdateRunning); EXPECT_FALSE(RepairMode); }},
        {PhaseReady, false, [] { EXPECT_TRUE(LaunchRunning); EXPECT_FALSE(UpdateRunning); }},
        {PhaseUpdating, false, [] {
             EXPECT_FALSE(SettingsOpen || UpdateRunning || LaunchRunning);
             EXPECT_EQ(Phase, PhaseUpdating);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        Phase = c.phase;
        RepairMode = c.repair;
        const int repaints = window_.invalidated;
        OnTargetClicked(TargetMain);
        c.check();
        EXPECT_GT(window_.invalidated, repaints);
        // Let the started task report before the next case.
        while (UpdateRunning || LaunchRunning) HandleNext();
        SettingsOpen = false;
    }
}

// Without xdg-open on the PATH a link or the folder cannot open: the status line says why.
TEST_F(ActionsTest, ALinkOrFolderThatCannotOpenIsTold) {
    const Path empty = folder_ / "empty";
    test::ScopedVariable path("PATH", empty.c_str());
    News.text = R"({"news": [{"title": "A", "url": "https://a.test/"}]})";
    News.loaded = true;
    FillNewsFields(News);
    InterfaceLanguage = UiLanguage::English;
    OnTargetClicked(TargetNewsLink);
    EXPECT_EQ(ResultKind, ResultNoBrowser);
    EXPECT_EQ(ResultText(ResultKind, 0, u"", false), u"No web browser found to open the link.");
    InterfaceLanguage = UiLanguage::Vietnamese;
    OnTargetClicked(TargetOpenFolder);
    EXPECT_EQ(ResultKind, ResultNoFileManager);
    EXPECT_EQ(ResultText(ResultKind, 0, u"", false), u"Không tìm thấy trình quản lý file để mở thư mục game.");
}

TEST_F(ActionsTest, LanguageSwitchWritesLauncherIniEvenWhenUnchanged) {
    News.text = R"({"name": {"vi": "Tên", "en": "Name"}})";
    FillNewsFields(News);
    ASSERT_EQ(News.name, u"Tên");

    OnTargetClicked(TargetLanguageVi);
    EXPECT_EQ(InterfaceLanguage, UiLanguage::Vietnamese);
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "vi");

    OnTargetClicked(TargetLanguageEn);
    EXPECT_EQ(InterfaceLanguage, UiLanguage::English);
    EXPECT_EQ(CurrentLauncherSettings.language, UiLanguage::English);
    EXPECT_EQ(DialogLauncherSettings.language, UiLanguage::English);
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "en");
    EXPECT_EQ(News.name, u"Name");
    EXPECT_EQ(window_.invalidated, 2);
}

TEST_F(ActionsTest, ResolutionStepsThroughTheDisplayModes) {
    const struct {
        DisplaySize current;
        int32_t id;
        DisplaySize expected;
    } cases[] = {
        {{1024, 768}, TargetNextResolution, {1280, 720}},
        {{1280, 720}, TargetNextResolution, {1280, 720}},
        {{1280, 720}, TargetPreviousResolution, {1024, 768}},
        {{800, 600}, TargetPreviousResolution, {800, 600}},
        // Not in the list: the first mode whose area is at least as large, either way.
        {{1100, 700}, TargetNextResolution, {1024, 768}},
        {{1100, 700}, TargetPreviousResolution, {1024, 768}},
        {{4000, 3000}, TargetPreviousResolution, {1280, 720}},
        {{0, 0}, TargetNextResolution, {800, 600}},
    };
    DisplayModes = {{800, 600}, {1024, 768}, {1280, 720}};
    for (const auto& c : cases) {
        DialogGameSettings.width = c.current.width;
        DialogGameSettings.height = c.current.height;
        OnTargetClicked(c.id);
        EXPECT_EQ((DisplaySize{DialogGameSettings.width, DialogGameSettings.height}), c.expected)
            << c.current.width << "x" << c.current.height << " id " << c.id;
    }
    DisplayModes.clear();
    OnTargetClicked(TargetNextResolution);
    EXPECT_EQ(DialogGameSettings.width, 800);
}

TEST_F(ActionsTest, DefaultsKeepTheConnectionAndTheGameLanguage) {
    GameSettings changed;
    changed.width = 1920;
    changed.height = 1080;
    changed.windowed = false;
    changed.soundVolume = 0;
    changed.musicVolume = 10;
    changed.vsync = false;
    changed.look = "Enhanced";
    changed.locale = "de";
    changed.serverIp = "play.example";
    changed.serverPort = 1234;
    DialogGameSettings = changed;
    DialogLauncherSettings.closeOnPlay = false;
    DialogLauncherSettings.contentUrl = "http://cdn.example";

    OnTargetClicked(TargetDefaults);
    GameSettings expected;
    expected.locale = "de";
    expected.serverIp = "play.example";
    expected.serverPort = 1234;
    EXPECT_EQ(DialogGameSettings.width, expected.width);
    EXPECT_EQ(DialogGameSettings.height, expected.height);
    EXPECT_EQ(DialogGameSettings.windowed, expected.windowed);
    EXPECT_EQ(DialogGameSettings.soundVolume, expected.soundVolume);
    EXPECT_EQ(DialogGameSettings.musicVolume, expected.musicVolume);
    EXPECT_EQ(DialogGameSettings.vsync, expected.vsync);
    EXPECT_EQ(DialogGameSettings.look, expected.look);
    EXPECT_EQ(DialogGameSettings.locale, "de");
    EXPECT_EQ(DialogGameSettings.serverIp, "play.example");
    EXPECT_EQ(DialogGameSettings.serverPort, 1234);
    EXPECT_TRUE(DialogLauncherSettings.closeOnPlay);
    EXPECT_EQ(DialogLauncherSettings.contentUrl, "http://cdn.example");
    EXPECT_FALSE(PathExists(GameFolder / "config.ini")) << "nothing is saved until Save";
}

TEST_F(ActionsTest, DialogTargetsChangeTheWorkingCopies) {
    DialogGameSettings.locale = "de";
    const struct {
        int32_t id;
        std::function<bool()> changed;
    } cases[] = {
        {TargetFullScreen, [] { return !DialogGameSettings.windowed; }},
        {TargetWindowed, [] { return DialogGameSettings.windowed; }},
        {TargetLookEnhanced, [] { return DialogGameSettings.look == "Enhanced"; }},
        {TargetLookClassic, [] { return DialogGameSettings.look == "Classic"; }},
        {TargetVsync, [] { return !DialogGameSettings.vsync; }},
        {TargetVsync, [] { return DialogGameSettings.vsync; }},
        {TargetCloseOnPlay, [] { return !DialogLauncherSettings.closeOnPlay; }},
        {TargetGameLanguage + 2, [] { return DialogGameSettings.locale == "de"; }},
        {TargetGameLanguage + 1, [] { return DialogGameSettings.locale == "en"; }},
        {TargetGameLanguage + 2, [] { return DialogGameSettings.locale == "en"; }},
        {TargetGameLanguage + 0, [] { return DialogGameSettings.locale == "vi"; }},
        {TargetHistoryTab, [] { return NewsTab == 1 && NewsScroll == 0; }},
        {TargetNewsTab, [] { return NewsTab == 0 && NewsScroll == 0; }},
    };
    for (const auto& c : cases) {
        NewsScroll = 30;
        const int repaints = window_.invalidated;
        OnTargetClicked(c.id);
        EXPECT_TRUE(c.changed()) << "target " << c.id;
        EXPECT_EQ(window_.invalidated, repaints + 1) << "target " << c.id;
    }

    // The stop link stops what runs: the update, or a start of the game waiting for its ticket.
    for (const bool updating : {true, false}) {
        UpdateRunning = updating;
        LaunchRunning = !updating;
        StopRequested = LaunchStopRequested = false;
        OnTargetClicked(TargetStop);
        EXPECT_EQ(StopRequested.load(), updating);
        EXPECT_EQ(LaunchStopRequested.load(), !updating);
    }
    UpdateRunning = LaunchRunning = false;
    LaunchStopRequested = false;
}

TEST_F(ActionsTest, WindowButtonsAskTheWindow) {
    OnTargetClicked(TargetClose);
    EXPECT_EQ(window_.closeRequests, 1);
    EXPECT_EQ(window_.destroyed, 0) << "the close handling decides";
    OnTargetClicked(TargetMinimise);
    EXPECT_EQ(window_.minimised, 1);
    // Ids without an action below 200 only repaint.
    const int repaints = window_.invalidated;
    for (const int32_t id : {0, 21, 22, 28, 99, 150}) OnTargetClicked(id);
    EXPECT_EQ(window_.invalidated, repaints + 6);
}

TEST_F(ActionsTest, LinksOutsideTheirListsOrNotOnTheWebOpenNothingAndDoNotRepaint) {
    News.items = {NewsItem{u"", u"", u"", u"", "javascript:alert(1)"},
                  NewsItem{u"", u"", u"", u"", "file:///etc/passwd"}};
    for (const int32_t id : {int32_t{TargetNewsLink}, TargetNewsLink + 1, TargetNewsLink + 2,
                             TargetHeaderLink + 2, TargetHeaderLink + 99}) {
        OnTargetClicked(id);
    }
    EXPECT_EQ(window_.invalidated, 0);

    const struct {
        const char* url;
        bool web;
    } addresses[] = {
        {"https://zevelor.vn/topup", true}, {"http://10.0.0.1:8080/x", true},
        {"HTTPS://zevelor.vn", false},      {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},      {"/etc/passwd", false},
        {" https://zevelor.vn", false},     {"ftp://zevelor.vn", false},
        {"https:/zevelor.vn", false},       {"", false},
    };
    for (const auto& a : addresses) EXPECT_EQ(IsWebAddress(a.url), a.web) << a.url;
}

TEST_F(ActionsTest, RelaunchPassesTheProcessIdAndPlay) {
    EXPECT_EQ(RelaunchArguments(4321, false), (std::vector<std::string>{"--updated", "4321"}));
    EXPECT_EQ(RelaunchArguments(7, true), (std::vector<std::string>{"--updated", "7", "--play"}));
}

}  // namespace
}  // namespace launcher
