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
        App.ServerAddress() = gone.BaseUrl();
    }
};

TEST_F(ActionsTest, MainButtonFollowsThePhase) {
    UseDeadServer();
    App.releaseInstalled = true;
    const struct {
        Phase phase;
        bool repair;
        std::function<void()> check;
    } cases[] = {
        {Phase::NeedServer, false, [] { EXPECT_TRUE(App.settingsOpen); }},
        {Phase::Failed, true, [] { EXPECT_TRUE(App.updateRunning); EXPECT_TRUE(App.repairMode); }},
        {Phase::Failed, false, [] { EXPECT_TRUE(App.updateRunning); EXPECT_FALSE(App.repairMode); }},
        {Phase::Ready, false, [] { EXPECT_TRUE(App.launchRunning); EXPECT_FALSE(App.updateRunning); }},
        {Phase::Updating, false, [] {
             EXPECT_FALSE(App.settingsOpen || App.updateRunning || App.launchRunning);
             EXPECT_EQ(App.phase, Phase::Updating);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int32_t>(c.phase));
        App.phase = c.phase;
        App.repairMode = c.repair;
        const int repaints = window_.invalidated;
        OnTargetClicked(TargetMain);
        c.check();
        EXPECT_GT(window_.invalidated, repaints);
        // Let the started task report before the next case.
        while (App.updateRunning || App.launchRunning) HandleNext();
        App.settingsOpen = false;
    }
}

// Without xdg-open on the PATH a link or the folder cannot open: the status line says why.
TEST_F(ActionsTest, ALinkOrFolderThatCannotOpenIsTold) {
    const Path empty = folder_ / "empty";
    test::ScopedVariable path("PATH", empty.c_str());
    App.news.text = R"({"news": [{"title": "A", "url": "https://a.test/"}]})";
    App.news.loaded = true;
    FillNewsFields(App.news);
    InterfaceLanguage = UiLanguage::English;
    OnTargetClicked(TargetNewsLink);
    EXPECT_EQ(App.resultKind, ResultKind::NoBrowser);
    EXPECT_EQ(ResultText(App.resultKind, 0, u"", false), u"No web browser found to open the link.");
    InterfaceLanguage = UiLanguage::Vietnamese;
    OnTargetClicked(TargetOpenFolder);
    EXPECT_EQ(App.resultKind, ResultKind::NoFileManager);
    EXPECT_EQ(ResultText(App.resultKind, 0, u"", false), u"Không tìm thấy trình quản lý file để mở thư mục game.");
}

TEST_F(ActionsTest, LanguageSwitchWritesLauncherIniEvenWhenUnchanged) {
    App.news.text = R"({"name": {"vi": "Tên", "en": "Name"}})";
    FillNewsFields(App.news);
    ASSERT_EQ(App.news.name, u"Tên");

    OnTargetClicked(TargetLanguageVi);
    EXPECT_EQ(InterfaceLanguage, UiLanguage::Vietnamese);
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "vi");

    OnTargetClicked(TargetLanguageEn);
    EXPECT_EQ(InterfaceLanguage, UiLanguage::English);
    EXPECT_EQ(App.launcherSettings.language, UiLanguage::English);
    EXPECT_EQ(App.dialogLauncherSettings.language, UiLanguage::English);
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "en");
    EXPECT_EQ(App.news.name, u"Name");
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
    App.displayModes = {{800, 600}, {1024, 768}, {1280, 720}};
    for (const auto& c : cases) {
        App.dialogGameSettings.width = c.current.width;
        App.dialogGameSettings.height = c.current.height;
        OnTargetClicked(c.id);
        EXPECT_EQ((DisplaySize{App.dialogGameSettings.width, App.dialogGameSettings.height}), c.expected)
            << c.current.width << "x" << c.current.height << " id " << c.id;
    }
    App.displayModes.clear();
    OnTargetClicked(TargetNextResolution);
    EXPECT_EQ(App.dialogGameSettings.width, 800);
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
    App.dialogGameSettings = changed;
    App.dialogLauncherSettings.closeOnPlay = false;
    App.dialogLauncherSettings.contentUrl = "http://cdn.example";

    OnTargetClicked(TargetDefaults);
    GameSettings expected;
    expected.locale = "de";
    expected.serverIp = "play.example";
    expected.serverPort = 1234;
    EXPECT_EQ(App.dialogGameSettings.width, expected.width);
    EXPECT_EQ(App.dialogGameSettings.height, expected.height);
    EXPECT_EQ(App.dialogGameSettings.windowed, expected.windowed);
    EXPECT_EQ(App.dialogGameSettings.soundVolume, expected.soundVolume);
    EXPECT_EQ(App.dialogGameSettings.musicVolume, expected.musicVolume);
    EXPECT_EQ(App.dialogGameSettings.vsync, expected.vsync);
    EXPECT_EQ(App.dialogGameSettings.look, expected.look);
    EXPECT_EQ(App.dialogGameSettings.locale, "de");
    EXPECT_EQ(App.dialogGameSettings.serverIp, "play.example");
    EXPECT_EQ(App.dialogGameSettings.serverPort, 1234);
    EXPECT_TRUE(App.dialogLauncherSettings.closeOnPlay);
    EXPECT_EQ(App.dialogLauncherSettings.contentUrl, "http://cdn.example");
    EXPECT_FALSE(PathExists(GameFolder / "config.ini")) << "nothing is saved until Save";
}

TEST_F(ActionsTest, DialogTargetsChangeTheWorkingCopies) {
    App.dialogGameSettings.locale = "de";
    const struct {
        int32_t id;
        std::function<bool()> changed;
    } cases[] = {
        {TargetFullScreen, [] { return !App.dialogGameSettings.windowed; }},
        {TargetWindowed, [] { return App.dialogGameSettings.windowed; }},
        {TargetLookEnhanced, [] { return App.dialogGameSettings.look == "Enhanced"; }},
        {TargetLookClassic, [] { return App.dialogGameSettings.look == "Classic"; }},
        {TargetVsync, [] { return !App.dialogGameSettings.vsync; }},
        {TargetVsync, [] { return App.dialogGameSettings.vsync; }},
        {TargetCloseOnPlay, [] { return !App.dialogLauncherSettings.closeOnPlay; }},
        {TargetGameLanguage + 2, [] { return App.dialogGameSettings.locale == "de"; }},
        {TargetGameLanguage + 1, [] { return App.dialogGameSettings.locale == "en"; }},
        {TargetGameLanguage + 2, [] { return App.dialogGameSettings.locale == "en"; }},
        {TargetGameLanguage + 0, [] { return App.dialogGameSettings.locale == "vi"; }},
        {TargetHistoryTab, [] { return App.newsTab == NewsTab::History && App.newsScroll == 0; }},
        {TargetNewsTab, [] { return App.newsTab == NewsTab::News && App.newsScroll == 0; }},
    };
    for (const auto& c : cases) {
        App.newsScroll = 30;
        const int repaints = window_.invalidated;
        OnTargetClicked(c.id);
        EXPECT_TRUE(c.changed()) << "target " << c.id;
        EXPECT_EQ(window_.invalidated, repaints + 1) << "target " << c.id;
    }

    // The stop link stops what runs: the update, or a start of the game waiting for its ticket.
    for (const bool updating : {true, false}) {
        App.updateRunning = updating;
        App.launchRunning = !updating;
        StopRequested = LaunchStopRequested = false;
        OnTargetClicked(TargetStop);
        EXPECT_EQ(StopRequested.load(), updating);
        EXPECT_EQ(LaunchStopRequested.load(), !updating);
    }
    App.updateRunning = App.launchRunning = false;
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
    App.news.items = {NewsItem{u"", u"", u"", u"", "javascript:alert(1)"},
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
