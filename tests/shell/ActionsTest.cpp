/*
 * Clicks targets by id through OnTargetClicked and checks what each click leaves behind: fields of
 * app, launcher.ini, the argument an opener was given, and the repaints and requests counted by
 * window_. Background work comes back as reports, which HandleNext takes one at a time and acts
 * on, so a test that starts a task must let it finish before the next case. The dialog's targets
 * change working copies held in app. Rows of a table share one app, so a row may start from what
 * the row before it left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "launch/GameLog.h"
#include "screen/Header.h"
#include "launch/Ticket.h"
#include "platform/Ini.h"
#include "services/LauncherSettings.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/ShellFixture.h"
#include "support/ScopedVariable.h"
#include "support/Language.h"
#include "ze-devserver/DevServer.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::WriteFile;

class ActionsTest : public test::ShellTest {
protected:
    // An address where nothing answers, so a started update fails at once.
    void UseDeadServer() {
        // The server is a local, so it is destroyed on return, after its address has been put into
        // app. That gives a well-formed address with no server behind it.
        dev::DevServer gone(folder_.path());
        gone.Start();
        app.ServerAddress() = gone.BaseUrl();
    }
};

TEST_F(ActionsTest, MainButtonFollowsThePhase) {
    UseDeadServer();
    app.releaseInstalled = true;
    const struct {
        Phase phase;
        bool repair;
        // Runs straight after the click, before the loop below handles a report. That is why a
        // failed phase can still be seen with its update running although the server is dead.
        std::function<void()> check;
    } cases[] = {
        {Phase::NeedServer, false, [this] { EXPECT_TRUE(app.settingsOpen); }},
        {Phase::Failed, true,
         [this] {
             EXPECT_TRUE(app.updateRunning);
             EXPECT_TRUE(app.repairMode);
         }},
        {Phase::Failed, false,
         [this] {
             EXPECT_TRUE(app.updateRunning);
             EXPECT_FALSE(app.repairMode);
         }},
        // PLAY asks the server for a new release first; a dead one leaves the installed game.
        {Phase::Ready, false,
         [this] {
             // The check for a release comes before the launch, so the launch flag is looked at
             // only after ReleaseChecked has been handled. Reports come out in queue order, and
             // StatusDone reports left by the two failed rows may stand in front of it.
             EXPECT_TRUE(app.releaseCheckRunning);
             // The failed runs before asked for the server's status again.
             std::string_view report = HandleNext();
             while (report == Report::StatusDone.name) report = HandleNext();
             EXPECT_EQ(report, Report::ReleaseChecked.name);
             EXPECT_TRUE(app.launchRunning);
             EXPECT_FALSE(app.updateRunning);
         }},
        {Phase::Updating, false,
         [this] {
             EXPECT_FALSE(app.settingsOpen || app.updateRunning || app.launchRunning);
             EXPECT_EQ(app.phase, Phase::Updating);
         }},
    };
    // The order of the rows counts: the Ready row allows for reports that the failed rows queued.
    // Phase and repair flag are set anew each time, because the runs before may have changed them.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int32_t>(c.phase));
        app.phase = c.phase;
        app.repairMode = c.repair;
        const int repaints = window_.invalidated;
        OnTargetClicked(app, TargetMain);
        c.check();
        EXPECT_GT(window_.invalidated, repaints);
        // Let the started task report before the next case.
        while (app.updateRunning || app.launchRunning) HandleNext();
        app.settingsOpen = false;
    }
}

// Every link, the game folder and the game's log say why they cannot open: without xdg-open on
// the PATH at once, and when xdg-open finds no program for it (it ends with 3) once it has ended.
// One that opens says nothing.
TEST_F(ActionsTest, ALinkTheFolderOrTheLogThatCannotOpenSaysWhy) {
    // This folder becomes the whole PATH, so an xdg-open installed on the machine running the test
    // cannot be found. The fake still works there, since it names /bin/sh in full and uses only
    // what the shell has built in.
    const Path bin = folder_ / "bin";
    std::filesystem::create_directories(bin);
    const Path opener = bin / "xdg-open";
    const auto fakeOpener = [&](int code) {
        // The fake appends its first argument to the file "opened" and ends with the wanted code,
        // which lets one script show both what was opened and how a failure is told.
        WriteFile(opener, "#!/bin/sh\necho \"$1\" >> " + (folder_ / "opened").string() + "\nexit " +
                              std::to_string(code) + "\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    };
    test::ScopedVariable path("PATH", bin.c_str());
    app.news.text = R"({"news": [{"title": "A", "url": "https://a.test/"}]})";
    app.news.loaded = true;
    FillNewsFields(app.news);
    const struct {
        int32_t target;
        int code;  // of the fake xdg-open; -1 for none
        bool english;
        ResultKind kind;
        const char16_t* text;
    } cases[] = {
        {TargetNewsLink, -1, true, ResultKind::LinkNotOpened,
         u"Cannot open the link: xdg-open is not installed (package xdg-utils)."},
        {TargetOpenFolder, -1, false, ResultKind::FolderNotOpened,
         u"Không mở được thư mục game: máy chưa cài xdg-open (gói xdg-utils)."},
        {TargetOpenGameLog, -1, true, ResultKind::LogNotOpened,
         u"Cannot open the game's log: xdg-open is not installed (package xdg-utils)."},
        {TargetHeaderLink, 3, true, ResultKind::LinkNotOpened, u"Cannot open the link: the desktop has no program for it."},
        {TargetNewsLink, 3, false, ResultKind::LinkNotOpened, u"Không mở được liên kết: máy chưa có chương trình để mở."},
        {TargetOpenFolder, 3, true, ResultKind::FolderNotOpened,
         u"Cannot open the game folder: the desktop has no program for it."},
        {TargetOpenGameLog, 3, false, ResultKind::LogNotOpened,
         u"Không mở được nhật ký của game: máy chưa có chương trình để mở."},
        {TargetOpenGameLog, 4, true, ResultKind::LogNotOpened,
         u"Cannot open the game's log: the desktop could not (xdg-open: code 4)."},
        {TargetNewsLink, 0, true, ResultKind::None, u""},
    };
    // Both the opener and its record are removed first, so a row with code -1 really has no opener
    // and a record can only come from the row's own click.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(c.code));
        std::filesystem::remove(opener);
        std::filesystem::remove(folder_ / "opened");
        if (c.code >= 0) fakeOpener(c.code);
        InterfaceLanguage = test::LanguageOf(c.english);
        app.resultKind = ResultKind::None;
        const int repaints = window_.invalidated;
        OnTargetClicked(app, c.target);
        // A missing opener is known during the click itself, but an exit code only once the
        // process has ended. The result must therefore still be None here, and it changes when the
        // OpenFailed report is handled.
        if (c.code > 0) {
            EXPECT_EQ(app.resultKind, ResultKind::None) << "the window does not wait for the opener";
            EXPECT_EQ(HandleNext(), Report::OpenFailed.name);
        }
        while (app.runningTasks > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Looked at only after the tasks have ended, since a report could still arrive before
        // that. For code 0 this is what proves that a successful opening stays silent.
        EXPECT_TRUE(window_.QueueEmpty());
        EXPECT_EQ(app.resultKind, c.kind);
        // The kind says what could not be opened. The reason must come through resultCount, as the
        // same kind reads differently for a missing opener, code 3 and code 4, while the last two
        // arguments stay the same.
        EXPECT_EQ(ResultText(app.resultKind, app.resultCount, u"", false), c.text);
        if (c.kind != ResultKind::None) {
            EXPECT_GT(window_.invalidated, repaints) << "the status line shows it without a move of the mouse";
        }
        if (c.code >= 0) {
            // The opener was given the address, the folder or the log's path.
            const std::string expected = c.target == TargetNewsLink     ? "https://a.test/"
                                         : c.target == TargetHeaderLink ? HeaderLinks(app)[0].url
                                         : c.target == TargetOpenFolder ? GameFolder.string()
                                                                        : GameLogPath().string();
            // The whole file is compared, so a second run of the opener would fail the test as
            // well: it would have appended another line.
            EXPECT_EQ(ReadFile(folder_ / "opened"), expected + "\n");
        }
    }
}

TEST_F(ActionsTest, LanguageSwitchWritesLauncherIniEvenWhenUnchanged) {
    app.news.text = R"({"name": {"vi": "Tên", "en": "Name"}})";
    FillNewsFields(app.news);
    ASSERT_EQ(app.news.name, u"Tên");

    // Vietnamese is already the language here, as the name above shows. The click must still write
    // the file, so that the choice is kept even when it matches the current one.
    OnTargetClicked(app, TargetLanguageVi);
    EXPECT_EQ(InterfaceLanguage, UiLanguage::Vietnamese);
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "vi");

    OnTargetClicked(app, TargetLanguageEn);
    EXPECT_EQ(InterfaceLanguage, UiLanguage::English);
    EXPECT_EQ(app.launcherSettings.language, UiLanguage::English);
    EXPECT_EQ(app.dialogLauncherSettings.language, UiLanguage::English);
    EXPECT_EQ(IniReadString(LauncherIniPath(), "Launcher", "Language", ""), "en");
    // The name was filled in Vietnamese, so the switch has to fill the news fields again from the
    // same document, not just change the language of later texts.
    EXPECT_EQ(app.news.name, u"Name");
    // One repaint for each of the two clicks, the one that changed nothing included.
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
    app.displayModes = {{800, 600}, {1024, 768}, {1280, 720}};
    // For 1100x700 the area is 770000: 800x600 has 480000, too small, and 1024x768 has 786432, so
    // it is taken for both directions. 4000x3000 is larger than every mode and falls back to the
    // last one. A step past either end of the list stays where it is.
    for (const auto& c : cases) {
        app.dialogGameSettings.width = c.current.width;
        app.dialogGameSettings.height = c.current.height;
        OnTargetClicked(app, c.id);
        EXPECT_EQ((DisplaySize{app.dialogGameSettings.width, app.dialogGameSettings.height}), c.expected)
            << c.current.width << "x" << c.current.height << " id " << c.id;
    }
    // The last row ended at 800x600. With no modes to step through, the click must leave that
    // width alone and not index into the empty list.
    app.displayModes.clear();
    OnTargetClicked(app, TargetNextResolution);
    EXPECT_EQ(app.dialogGameSettings.width, 800);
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
    app.dialogGameSettings = changed;
    app.dialogLauncherSettings.closeOnPlay = false;
    app.dialogLauncherSettings.contentUrl = "http://cdn.example";

    OnTargetClicked(app, TargetDefaults);
    // Built from a fresh GameSettings with only the three kept fields set, so the test follows the
    // defaults of the struct and does not repeat their values.
    GameSettings expected;
    expected.locale = "de";
    expected.serverIp = "play.example";
    expected.serverPort = 1234;
    EXPECT_EQ(app.dialogGameSettings.width, expected.width);
    EXPECT_EQ(app.dialogGameSettings.height, expected.height);
    EXPECT_EQ(app.dialogGameSettings.windowed, expected.windowed);
    EXPECT_EQ(app.dialogGameSettings.soundVolume, expected.soundVolume);
    EXPECT_EQ(app.dialogGameSettings.musicVolume, expected.musicVolume);
    EXPECT_EQ(app.dialogGameSettings.vsync, expected.vsync);
    EXPECT_EQ(app.dialogGameSettings.look, expected.look);
    EXPECT_EQ(app.dialogGameSettings.locale, "de");
    EXPECT_EQ(app.dialogGameSettings.serverIp, "play.example");
    EXPECT_EQ(app.dialogGameSettings.serverPort, 1234);
    // Of the launcher's own settings, closeOnPlay goes back to true, while contentUrl is kept
    // because it belongs to the connection.
    EXPECT_TRUE(app.dialogLauncherSettings.closeOnPlay);
    EXPECT_EQ(app.dialogLauncherSettings.contentUrl, "http://cdn.example");
    EXPECT_FALSE(PathExists(GameFolder / "config.ini")) << "nothing is saved until Save";
}

TEST_F(ActionsTest, DialogTargetsChangeTheWorkingCopies) {
    app.dialogGameSettings.locale = "de";
    const struct {
        int32_t id;
        std::function<bool()> changed;
    } cases[] = {
        {TargetFullScreen, [this] { return !app.dialogGameSettings.windowed; }},
        {TargetWindowed, [this] { return app.dialogGameSettings.windowed; }},
        {TargetLookEnhanced, [this] { return app.dialogGameSettings.look == "Enhanced"; }},
        {TargetLookClassic, [this] { return app.dialogGameSettings.look == "Classic"; }},
        {TargetVsync, [this] { return !app.dialogGameSettings.vsync; }},
        {TargetVsync, [this] { return app.dialogGameSettings.vsync; }},
        {TargetCloseOnPlay, [this] { return !app.dialogLauncherSettings.closeOnPlay; }},
        {TargetGameLanguage + 2, [this] { return app.dialogGameSettings.locale == "de"; }},
        {TargetGameLanguage + 1, [this] { return app.dialogGameSettings.locale == "en"; }},
        {TargetGameLanguage + 2, [this] { return app.dialogGameSettings.locale == "en"; }},
        {TargetGameLanguage + 0, [this] { return app.dialogGameSettings.locale == "vi"; }},
        {TargetHistoryTab, [this] { return app.newsTab == NewsTab::History && app.newsScroll == 0; }},
        {TargetNewsTab, [this] { return app.newsTab == NewsTab::News && app.newsScroll == 0; }},
    };
    // The rows build on each other. The two Vsync rows switch it off and on again, and
    // TargetGameLanguage + 2 keeps whatever locale is set: "de" at first, then "en" after the + 1
    // row.
    for (const auto& c : cases) {
        // Scrolled away from the top before each click, so the tab rows can show that changing the
        // tab sets the scroll back to 0.
        app.newsScroll = 30;
        const int repaints = window_.invalidated;
        OnTargetClicked(app, c.id);
        EXPECT_TRUE(c.changed()) << "target " << c.id;
        // Exactly one repaint, even for a click that leaves its setting as it was.
        EXPECT_EQ(window_.invalidated, repaints + 1) << "target " << c.id;
    }

    // The stop link stops what runs: the update, or a start of the game waiting for its ticket.
    for (const bool updating : {true, false}) {
        // Just one of the two runs at a time, and just its own flag may be raised: a stop meant
        // for the launch must not reach an update, nor the other way round.
        app.updateRunning = updating;
        app.launchRunning = !updating;
        StopRequested = LaunchStopRequested = false;
        OnTargetClicked(app, TargetStop);
        EXPECT_EQ(StopRequested.load(), updating);
        EXPECT_EQ(LaunchStopRequested.load(), !updating);
    }
    app.updateRunning = app.launchRunning = false;
    // The last pass raised only this flag, so it is lowered here to keep a later launch from
    // finding a stop request.
    LaunchStopRequested = false;
}

TEST_F(ActionsTest, WindowButtonsAskTheWindow) {
    // The button only asks: the request is counted, but the window still exists after the click.
    OnTargetClicked(app, TargetClose);
    EXPECT_EQ(window_.closeRequests, 1);
    EXPECT_EQ(window_.destroyed, 0) << "the close handling decides";
    OnTargetClicked(app, TargetMinimise);
    EXPECT_EQ(window_.minimised, 1);
    // Ids without an action below 200 only repaint.
    const int repaints = window_.invalidated;
    // Six ids, six repaints, unlike the link ids in the next test, which cause none.
    for (const int32_t id : {0, 21, 22, 28, 99, 150}) OnTargetClicked(app, id);
    EXPECT_EQ(window_.invalidated, repaints + 6);
}

TEST_F(ActionsTest, LinksOutsideTheirListsOrNotOnTheWebOpenNothingAndDoNotRepaint) {
    // Two items with addresses that are not on the web, so the first two ids below find an item
    // and are refused for its address, while TargetNewsLink + 2 is one past the end of the list.
    app.news.items = {NewsItem{u"", u"", u"", u"", "javascript:alert(1)"},
                      NewsItem{u"", u"", u"", u"", "file:///etc/passwd"}};
    for (const int32_t id : {int32_t{TargetNewsLink}, TargetNewsLink + 1, TargetNewsLink + 2,
                             TargetHeaderLink + 2, TargetHeaderLink + 99}) {
        OnTargetClicked(app, id);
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
    // The process id follows --updated as decimal text, and --play is added at the end only when
    // the second argument is true.
    EXPECT_EQ(RelaunchArguments(4321, false), (std::vector<std::string>{"--updated", "4321"}));
    EXPECT_EQ(RelaunchArguments(7, true), (std::vector<std::string>{"--updated", "7", "--play"}));
}

}  // namespace
}  // namespace launcher
