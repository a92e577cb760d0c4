#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "launch/GameStart.h"
#include "launch/WinePrefix.h"
#include "platform/CairoCanvas.h"
#include "platform/Environment.h"
#include "platform/Ini.h"
#include "platform/Notifier.h"
#include "platform/RecordingCanvas.h"
#include "screen/Kit.h"
#include "shell/SettingsController.h"
#include "screen/ActionBar.h"
#include "screen/Frame.h"
#include "services/GameSettings.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/Input.h"
#include "support/ContentServer.h"
#include "support/Programs.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"
#include "shell/ShellFixture.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"
#include "update/Timestamp.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ContentServer;
using test::ReadFile;
using test::WriteFile;

// Waits for a file a started program writes last; empty if it never comes.
std::string AwaitFile(const Path& path) {
    // 3000 polls of 10 ms allow about 30 seconds. The loop tests only that the file exists, not
    // what it holds, which is why ReportScript moves a finished file into place.
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(path);
}

// A program that writes its arguments, or its launch ticket, into `report` beside it.
std::string ReportScript(const std::string& line) {
    // The text goes to report.tmp and mv renames it in the same folder, so a reader polling for
    // report does not find it half written. The line stands inside double quotes of the shell
    // script: $ZE_LAUNCH_TICKET or $* in it is expanded when the script runs, not here, and a
    // double quote in it would end the string early. dirname "$0" makes the place independent of
    // the working directory.
    return "#!/bin/sh\necho \"" + line + "\" > \"$(dirname \"$0\")/report.tmp\"\n"
           "mv \"$(dirname \"$0\")/report.tmp\" \"$(dirname \"$0\")/report\"\n";
}

// Whether a paint of `app` draws `label` (the main button's, say).
bool Draws(AppState& app, WideView label) {
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas);
    const std::vector<DrawOp> ops = canvas.Ops();
    return std::any_of(ops.begin(), ops.end(),
                       [&](const DrawOp& op) { return op.kind == DrawOp::Kind::Text && op.text == label; });
}

class TasksTest : public test::ShellTest {
protected:
    void TearDown() override {
        ShellTest::TearDown();
        app.launcherProgram = savedProgram_;
    }

    // Starts a service server with the launcher's endpoints on a tree of its own.
    void StartService() {
        // The tree starts empty, so what this server answers comes from the endpoints and from
        // what a test sets. The endpoints are attached before Start so that the first request
        // already finds them.
        fs::create_directories(folder_ / "tree");
        service_ = std::make_unique<dev::DevServer>(folder_ / "tree");
        endpoints_ = std::make_unique<dev::LauncherEndpoints>(*service_);
        service_->Start();
    }

    // Points the launcher at the address of a server that has stopped: nothing listens there.
    void PointAtAServerThatIsGone() {
        dev::DevServer gone(folder_.path());
        gone.Start();
        app.ServerAddress() = gone.BaseUrl();
    }

    // The order of these two members matters: endpoints_ is built on a reference to *service_, and
    // members are destroyed in reverse order, so the endpoints go before the server they refer to.
    std::unique_ptr<dev::DevServer> service_;
    std::unique_ptr<dev::LauncherEndpoints> endpoints_;

private:
    Path savedProgram_ = app.launcherProgram;
};

// ---- Starters ------------------------------------------------------------------------------------

TEST_F(TasksTest, StartersRefuseWhileTheirTaskRunsOrWithoutAnAddress) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> start;
    } cases[] = {
        {"launch while launching", [this] { app.launchRunning = true; }, [this] { StartLaunchTask(app); }},
        {"launch while updating", [this] { app.updateRunning = true; }, [this] { StartLaunchTask(app); }},
        {"status while querying",
         [this] {
             app.statusRunning = true;
             app.ServerAddress() = "10.0.0.1";
         },
         [this] { StartStatusTask(app); }},
        {"status without address", [] {}, [this] { StartStatusTask(app); }},
        {"update while updating",
         [this] {
             app.updateRunning = true;
             app.ServerAddress() = "10.0.0.1";
         },
         [this] { StartUpdateTask(app, false); }},
        {"update without address", [] {}, [this] { StartUpdateTask(app, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetState();
        app.phase = Phase::Ready;
        app.resultKind = ResultKind::UpToDate;
        c.prepare();
        const int repaints = window_.invalidated;
        c.start();
        EXPECT_EQ(app.phase, Phase::Ready);
        EXPECT_EQ(app.resultKind, ResultKind::UpToDate);
        EXPECT_EQ(app.status.state, ServerState::NeverProbed);
        EXPECT_TRUE(window_.timers.empty());
        EXPECT_EQ(window_.invalidated, repaints);
    }
    ResetState();
}

TEST_F(TasksTest, ASecondLaunchIsRefusedUntilTheFirstReports) {
    app.releaseInstalled = true;
    StopRequested = true;
    StartLaunchTask(app);
    EXPECT_TRUE(app.launchRunning);
    // A stop belongs to the update run it was made in: the launch neither reads nor clears it.
    EXPECT_TRUE(StopRequested);
    app.resultKind = ResultKind::SettingsSaved;
    StartLaunchTask(app);
    EXPECT_EQ(app.resultKind, ResultKind::SettingsSaved);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_FALSE(app.launchRunning);
    // No Main.exe in the folder: the start fails and says where it looked.
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(app.resultKind, ResultKind::LaunchFailed);
    EXPECT_EQ(ResultText(app.resultKind, 0, Shown(app.resultMessage), false),
              u"Cannot start the game: " + ToWide((GameFolder / "Main.exe").string()) +
                  u" (No such file or directory)");
    EXPECT_EQ(window_.destroyed + window_.minimised, 0);
    StopRequested = false;
}

TEST_F(TasksTest, LaunchGivesTheTicketToTheGameThenHidesOrMinimises) {
    app.releaseInstalled = true;
    StartService();
    endpoints_->GiveTickets("T-42");
    app.ServerAddress() = service_->BaseUrl();
    InterfaceLanguage = UiLanguage::English;
    for (const bool closeOnPlay : {false, true}) {
        SCOPED_TRACE(closeOnPlay);
        fs::remove(GameFolder / "report");
        WriteFile(GameFolder / "Main.exe", ReportScript("ticket=$ZE_LAUNCH_TICKET"));
        app.launcherSettings.closeOnPlay = closeOnPlay;
        window_.hidden = window_.minimised = window_.raised = 0;
        StartLaunchTask(app);
        EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
        EXPECT_EQ(app.resultKind, ResultKind::GameRunning);
        EXPECT_EQ(window_.hidden, closeOnPlay ? 1 : 0);
        EXPECT_EQ(window_.minimised, closeOnPlay ? 0 : 1);
        EXPECT_EQ(AwaitFile(GameFolder / "report"), "ticket=T-42\n");
        // Followed to its end: the window comes back and says so. With close-on-play this client
        // ended before it showed any window, so the launcher did not end either.
        EXPECT_EQ(HandleNext(), Report::GameEnded.name);
        EXPECT_FALSE(app.gameRunning);
        EXPECT_EQ(window_.raised, 1);
        EXPECT_EQ(window_.destroyed, 0);
        EXPECT_EQ(StatusText(app), u"The game has ended.");
    }
}

// Close-on-play: the window hides at once; a client that fails before it is up brings it back
// with the reason and the log, and one that shows a window ends the launcher then, while the game
// runs on.
TEST_F(TasksTest, CloseOnPlayEndsOnceTheGameIsUpOrComesBackWhenItFails) {
    app.releaseInstalled = true;
    app.ServerAddress() = "127.0.0.1:9";
    app.phase = Phase::Ready;
    app.launcherSettings.closeOnPlay = true;
    InterfaceLanguage = UiLanguage::English;
    WriteFile(GameFolder / "Main.exe", "#!/bin/sh\necho \"no data\" >&2; exit 3\n");
    StartLaunchTask(app);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_EQ(window_.hidden, 1);
    EXPECT_EQ(HandleNext(), Report::GameEnded.name);
    EXPECT_EQ(window_.raised, 1);
    EXPECT_EQ(window_.destroyed, 0);
    EXPECT_EQ(StatusText(app), u"The game closed unexpectedly (code 3).");
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas);
    EXPECT_TRUE(std::any_of(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                            [](const HitTarget& t) { return t.id == TargetOpenGameLog && t.enabled; }));
    EXPECT_NE(ReadFile(GameFolder / ".launcher" / "game.log").find("no data\n"), std::string::npos);

    test::VirtualDisplay display = test::StartVirtualDisplay();
    if (display.name.empty()) GTEST_SKIP() << "needs Xvfb";
    const test::ScopedVariable displayVariable("DISPLAY", display.name.c_str());
    // A native client whose window (xmessage's) shows once the test lets it.
    WriteFile(GameFolder / "Main.exe",
              "#!/bin/sh\necho $$ > pid\nwhile [ ! -e show ]; do sleep 0.02; done\n"
              "exec xmessage -title \"stand-in game\" -timeout 60 playing\n");
    StartLaunchTask(app);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_EQ(window_.hidden, 2);
    const pid_t game = std::stoi(AwaitFile(GameFolder / "pid"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_.QueueEmpty()) << "nothing is up yet";
    WriteFile(GameFolder / "show", "");
    EXPECT_EQ(HandleNext(), Report::GameShown.name);
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_TRUE(test::WindowShown(display.name, "stand-in game"));
    ::kill(game, SIGTERM);
    EXPECT_EQ(HandleNext(), Report::GameEnded.name);
    test::StopVirtualDisplay(display);
}

// While the game runs: PLAYING and disabled, no second client, no update, repair or save of the
// settings; once it ends the window comes back, and an early exit with a code is reported with a
// link to the log, which holds what the client printed.
TEST_F(TasksTest, ARunningGameHoldsEverythingElseAndAnEarlyCrashIsReported) {
    app.releaseInstalled = true;
    app.ServerAddress() = "127.0.0.1:9";
    app.phase = Phase::Ready;
    app.launcherSettings.closeOnPlay = false;
    // The client runs until the test lets it go, then fails with code 3.
    WriteFile(GameFolder / "Main.exe",
              "#!/bin/sh\necho \"client says hello\"; echo started > started\n"
              "while [ ! -e release ]; do sleep 0.05; done\necho \"client fails\" >&2; exit 3\n");
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask(app);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    ASSERT_TRUE(app.gameRunning);
    EXPECT_EQ(AwaitFile(GameFolder / "started"), "started\n");
    EXPECT_EQ(StatusText(app), u"The game is running.");
    RecordingCanvas canvas;
    PaintAndKeepLayout(app, canvas);
    const auto button = std::find_if(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                                     [](const HitTarget& t) { return t.id == TargetMain; });
    ASSERT_NE(button, app.lastFrame.targets.end());
    EXPECT_FALSE(button->enabled);

    OnTargetClicked(app, TargetMain);
    StartLaunchTask(app);
    EXPECT_FALSE(app.launchRunning) << "a second client never starts";
    OnTargetClicked(app, TargetRepair);
    EXPECT_FALSE(app.updateRunning.load());
    EXPECT_EQ(StatusText(app),
              u"Close the game first: files the game has open are not changed while it runs.");
    OpenSettings(app);
    SaveSettings(app);
    EXPECT_TRUE(app.settingsOpen);
    EXPECT_EQ(Shown(app.dialogError), u"Close the game first: it uses these settings while it runs.");
    CloseSettings(app);

    WriteFile(GameFolder / "release", "");
    EXPECT_EQ(HandleNext(), Report::GameEnded.name);
    EXPECT_FALSE(app.gameRunning);
    EXPECT_EQ(window_.raised, 1);
    EXPECT_EQ(StatusText(app), u"The game closed unexpectedly (code 3).");
    PaintAndKeepLayout(app, canvas);
    EXPECT_TRUE(std::any_of(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                            [](const HitTarget& t) { return t.id == TargetOpenGameLog && t.enabled; }));
    const std::string log = ReadFile(GameFolder / ".launcher" / "game.log");
    EXPECT_NE(log.find("client says hello\n"), std::string::npos) << log;
    EXPECT_NE(log.find("client fails\n"), std::string::npos) << log;
    // The main button plays again.
    StartLaunchTask(app);
    EXPECT_TRUE(app.launchRunning);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_TRUE(fs::exists(GameFolder / ".launcher" / "game.log.1"));
    WriteFile(GameFolder / "release", "");
}

// A first PLAY whose Wine prefix is not ready yet says so with the moving bar, and Stop ends the
// preparation with nothing started.
TEST_F(TasksTest, AFirstPlayWaitsForWineAndStopEndsTheWait) {
    app.releaseInstalled = true;
    app.ServerAddress() = "127.0.0.1:9";
    app.phase = Phase::Ready;
    WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
    // A stand-in for wine whose preparation never ends.
    const Path wine = folder_ / "bin" / "wine";
    WriteFile(wine, "#!/bin/sh\necho preparing\nexec sleep 60\n");
    fs::permissions(wine, fs::perms::owner_all);
    app.launcherSettings.runner = wine.string();
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask(app);
    EXPECT_EQ(HandleNext(), Report::LaunchWaiting.name);
    EXPECT_EQ(StatusText(app), u"Preparing Wine for the first start…");
    EXPECT_TRUE(window_.timers.contains(ProgressTimer));
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(StatusText(app), u"Đang chuẩn bị Wine cho lần chạy đầu…");
    OnTargetClicked(app, TargetStop);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_FALSE(app.launchRunning);
    EXPECT_FALSE(app.gameRunning);
    EXPECT_EQ(app.resultKind, ResultKind::None);
    EXPECT_FALSE(window_.timers.contains(ProgressTimer));
    EXPECT_EQ(window_.minimised, 0);
}

// A prefix that cannot be prepared says so, ending with the reason, and offers Wine's log.
TEST_F(TasksTest, AFailedPrefixOffersWinesLog) {
    app.releaseInstalled = true;
    app.ServerAddress() = "127.0.0.1:9";
    app.phase = Phase::Ready;
    WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
    const Path wine = folder_ / "bin" / "wine";
    WriteFile(wine, "#!/bin/sh\necho 'wine: cannot make the prefix'\nexit 53\n");
    fs::permissions(wine, fs::perms::owner_all);
    app.launcherSettings.runner = wine.string();
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask(app);
    std::string_view report = HandleNext();
    while (report == Report::LaunchWaiting.name) report = HandleNext();
    EXPECT_EQ(report, Report::LaunchDone.name);
    EXPECT_EQ(app.resultKind, ResultKind::LaunchFailed);
    EXPECT_TRUE(app.prefixFailed);
    EXPECT_EQ(StatusText(app), u"Cannot start the game: Wine could not prepare the game's prefix: code 53, "
                               u"wine: cannot make the prefix.");
    EXPECT_TRUE(Draws(app, u"Open Wine's log  ›"));
    EXPECT_TRUE(std::any_of(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                            [](const HitTarget& t) { return t.id == TargetOpenGameLog && t.enabled; }));
}

// Play without updating, and PLAY itself, only over a release that was installed whole once: a
// first install that was stopped leaves files but no game.
TEST_F(TasksTest, OnlyAWholeInstallOffersPlayWithoutUpdating) {
    std::map<std::string, std::string> files{{"Main.exe", ReportScript("played")}};
    for (unsigned i = 0; i < 40; ++i) files["Data/part" + std::to_string(i)] = Bytes(65536, i);
    ContentServer content(files);
    app.ServerAddress() = ToUtf8(content.Base());
    content.server().SetFault("/content/Data/part39", {dev::FaultKind::Stall, 0, -1});
    StartUpdateTask(app, false);
    for (int i = 0; i < 3000 && !fs::exists(GameFolder / "Main.exe"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    OnTargetClicked(app, TargetStop);
    EXPECT_EQ(HandleNext(), Report::UpdateCancelled.name);
    ASSERT_EQ(app.phase, Phase::Paused);
    EXPECT_TRUE(fs::exists(GameFolder / "Data"));
    RecordingCanvas canvas;
    const auto offered = [&] {
        PaintAndKeepLayout(app, canvas);
        return std::any_of(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                           [](const HitTarget& t) { return t.id == TargetPlayWithoutUpdate; });
    };
    EXPECT_FALSE(offered());
    OnTargetClicked(app, TargetPlayWithoutUpdate);
    EXPECT_FALSE(app.launchRunning);
    EXPECT_EQ(app.resultKind, ResultKind::LaunchFailed);

    content.server().ClearFaults();
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
    EXPECT_EQ(app.phase, Phase::Ready);
    // A later update that fails leaves the whole install to play.
    content.server().SetFault("/content/timestamp.txt", {dev::FaultKind::Status, 500, -1});
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateFailed.name);
    EXPECT_TRUE(offered());
}

// A ticket request the server holds: the status line says the game is starting, and Stop ends
// the wait with nothing started and nothing reported.
TEST_F(TasksTest, StopCancelsAStartOfTheGameThatWaitsForItsTicket) {
    app.releaseInstalled = true;
    StartService();
    service_->SetFault("/launcher/ticket", {dev::FaultKind::Stall, 0, -1});
    app.ServerAddress() = service_->BaseUrl();
    WriteFile(GameFolder / "Main.exe", ReportScript("started"));
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask(app);
    for (int i = 0; i < 3000 && service_->Hits("/launcher/ticket") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(service_->Hits("/launcher/ticket"), 1);
    EXPECT_EQ(StatusText(app), u"Starting the game…");
    OnTargetClicked(app, TargetStop);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_FALSE(app.launchRunning);
    EXPECT_EQ(app.resultKind, ResultKind::None);
    EXPECT_FALSE(fs::exists(GameFolder / "report"));
    EXPECT_EQ(window_.destroyed + window_.minimised, 0);
}

// News that failed while the server could not be reached is fetched again at the first answer
// after the outage, once.
TEST_F(TasksTest, NewsFailedDuringAnOutageIsFetchedWhenTheServerIsBack) {
    StartService();
    endpoints_->SetNewsDocument(R"({"news": [{"title": "Back", "body": "again"}]})");
    app.ServerAddress() = service_->BaseUrl();
    NewsDone(app, NewsFeed{});
    StatusDone(app, ServerStatus{});
    EXPECT_TRUE(window_.QueueEmpty()) << "nothing is fetched while the server is down";

    StatusDone(app, ServerStatus{.state = ServerState::Up, .serviceAnswered = true});
    EXPECT_EQ(HandleNext(), Report::NewsDone.name);
    EXPECT_TRUE(app.news.loaded);
    StatusDone(app, ServerStatus{.state = ServerState::Up, .serviceAnswered = true});
    EXPECT_TRUE(window_.QueueEmpty()) << "news that arrived is not fetched again";
}

// ---- The update task -----------------------------------------------------------------------------

TEST_F(TasksTest, UpdateRunsInstallRepairAndSaveTheAddress) {
    ContentServer content({{"Main.exe", Bytes(3000, 1)},
                           {"Data/a.bin", Bytes(70000, 2)},
                           {"Data/b.bin", Bytes(10, 3)},
                           {"Data/c.bin", Bytes(500, 4)}});
    app.ServerAddress() = ToUtf8(content.Base());
    const struct {
        const char* name;
        std::function<void()> before;
        bool repair;
        ResultKind kind;
        int32_t count;
    } runs[] = {
        {"first install", [] {}, false, ResultKind::Installed, 4},
        {"nothing new", [] {}, false, ResultKind::UpToDate, 0},
        {"one file missing", [&] { fs::remove(content.GameFile("Data/a.bin")); }, false, ResultKind::Updated,
         1},
        {"clean repair", [] {}, true, ResultKind::RepairClean, 0},
        {"repair of three",
         [&] {
             for (const char* name : {"Data/a.bin", "Data/b.bin", "Data/c.bin"}) {
                 WriteFile(content.GameFile(name), "broken");
             }
         },
         true, ResultKind::Repaired, 3},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        run.before();
        StartUpdateTask(app, run.repair);
        EXPECT_TRUE(app.updateRunning);
        EXPECT_EQ(app.repairMode, run.repair);
        EXPECT_EQ(app.phase, Phase::Updating);
        EXPECT_EQ(app.resultKind, ResultKind::None);
        EXPECT_EQ(window_.timers.at(ProgressTimer), ProgressTimerMs);
        EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
        EXPECT_FALSE(app.updateRunning);
        EXPECT_FALSE(window_.timers.contains(ProgressTimer));
        EXPECT_EQ(app.phase, Phase::Ready);
        EXPECT_EQ(app.resultKind, run.kind);
        EXPECT_EQ(app.resultCount, run.count);
    }
    EXPECT_EQ(app.clientHash.size(), 64u);
    EXPECT_TRUE(content.WrongFiles().empty());
    EXPECT_EQ(IniReadString(GameConfigPath(), "CONNECTION SETTINGS", "ServerIP", ""), app.ServerAddress());
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage), false),
              u"Repair finished: 3 missing or broken files fixed.");
}

// An install counts the Wine prefix the first start will make, as measured for the runner, and
// refuses before it writes anything when the disk cannot hold both; the text gives both figures.
TEST_F(TasksTest, AnInstallCountsTheWinePrefixOfTheFirstStart) {
    ContentServer content({{"Main.exe", test::WindowsProgramHeader()}, {"Data/a.bin", Bytes(5000, 1)}});
    app.ServerAddress() = ToUtf8(content.Base());
    const Path wine = folder_ / "wine" / "bin" / "wine";
    WriteFile(wine, "#!/bin/sh\nexit 0\n");
    fs::permissions(wine, fs::perms::owner_all);
    app.launcherSettings.runner = wine.string();
    // A prefix this runner made elsewhere was measured at more than the disk has free, whatever
    // other programs free meanwhile.
    const int64_t prefix = FreeDiskSpace(GameFolder) + (int64_t{1} << 30);
    ASSERT_GT(prefix, int64_t{1} << 30);
    const Path kept = UserCacheFolder() / "ze-velor" / "wine-prefix-size";
    WriteFile(kept, wine.string() + "\t" + std::to_string(prefix) + "\n");
    InterfaceLanguage = UiLanguage::English;
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateFailed.name);
    const int64_t files = static_cast<int64_t>(test::WindowsProgramHeader().size()) + 5000;
    const WideString needs = FormatSize(files + prefix + 67108864);
    EXPECT_TRUE(StatusText(app).starts_with(u"Could not update: not enough free space: needs " + needs + u", "))
        << ToUtf8(StatusText(app));
    EXPECT_TRUE(StatusText(app).ends_with(u" free"));
    EXPECT_FALSE(fs::exists(GameFolder / "Main.exe")) << "nothing is written";

    fs::remove(kept);
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
    EXPECT_EQ(app.resultKind, ResultKind::Installed);
    // The Windows client on the disk starts the prefix's preparation, which ends before the game
    // folder goes.
    for (int i = 0; i < 3000 && PrefixPreparing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(PrefixPreparing());
}

TEST_F(TasksTest, UpdateFailureAndStopEndInFailed) {
    InterfaceLanguage = UiLanguage::English;
    app.playAfterUpdate = true;
    PointAtAServerThatIsGone();
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateFailed.name);
    // The panel asks again at once.
    EXPECT_EQ(HandleNext(), Report::StatusDone.name);
    EXPECT_EQ(app.phase, Phase::Failed);
    EXPECT_FALSE(app.updateRunning);
    EXPECT_FALSE(window_.timers.contains(ProgressTimer));
    EXPECT_EQ(ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage), false),
              u"Could not update: the server does not answer. Check the address and your Internet "
              u"connection.");
    // After a switch of language the whole line reads in the new one.
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage), false),
              u"Không cập nhật được: máy chủ không trả lời. Kiểm tra địa chỉ máy chủ và kết nối Internet.");
    InterfaceLanguage = UiLanguage::English;
    EXPECT_FALSE(app.playAfterUpdate);

    ContentServer content({{"Main.exe", Bytes(200000, 1)}});
    content.server().SetFault("/content/Main.exe", {dev::FaultKind::Slow, 2000, -1});
    app.ServerAddress() = ToUtf8(content.Base());
    app.playAfterUpdate = true;
    StartUpdateTask(app, false);
    OnTargetClicked(app, TargetStop);
    EXPECT_TRUE(StopRequested);
    EXPECT_EQ(HandleNext(), Report::UpdateCancelled.name);
    // A stop is a pause, not a failure: the main button resumes the run.
    EXPECT_EQ(app.phase, Phase::Paused);
    EXPECT_EQ(ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage), false), u"Paused.");
    EXPECT_TRUE(app.playAfterUpdate) << "a later successful run still starts the game";
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage), false), u"Đã tạm dừng.");
    InterfaceLanguage = UiLanguage::English;

    // A server that holds the index without answering: Stop ends the run as stopped, not as a
    // server that does not answer once the receive time-out has passed.
    content.server().SetFault("/content/content-index.txt", {dev::FaultKind::Stall, 0, -1});
    const int64_t asked = content.server().Hits("/content/content-index.txt");
    StartUpdateTask(app, false);
    for (int i = 0; i < 3000 && content.server().Hits("/content/content-index.txt") == asked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(content.server().Hits("/content/content-index.txt"), asked) << "the request is held";
    OnTargetClicked(app, TargetStop);
    EXPECT_EQ(HandleNext(), Report::UpdateCancelled.name);
    EXPECT_EQ(ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage), false), u"Paused.");
    content.server().ClearFaults();
    app.playAfterUpdate = false;
    OnTargetClicked(app, TargetMain);
    EXPECT_TRUE(app.updateRunning);
    EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
    EXPECT_EQ(app.phase, Phase::Ready);
    // The server was seen away at the first failure: its answer fetches the news again, which
    // ends before the game folder goes.
    EXPECT_EQ(HandleNext(), Report::NewsDone.name);
}

// A run that failed as the server did not answer goes again by itself once a status check finds
// the server up, and says so; a run the player stopped waits for the player.
TEST_F(TasksTest, TheServerComingBackRetriesARunThatCouldNotReachIt) {
    InterfaceLanguage = UiLanguage::English;
    PointAtAServerThatIsGone();
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateFailed.name);
    EXPECT_EQ(app.phase, Phase::Failed);
    EXPECT_EQ(HandleNext(), Report::StatusDone.name);
    EXPECT_EQ(app.status.state, ServerState::Down);
    EXPECT_FALSE(app.updateRunning);

    ContentServer content({{"Main.exe", Bytes(200000, 1)}});
    app.ServerAddress() = ToUtf8(content.Base());
    StatusDone(app, ServerStatus{.state = ServerState::Up, .serviceAnswered = true});
    EXPECT_TRUE(app.updateRunning);
    Progress.phase = ProgressPhase::Checking;
    EXPECT_EQ(StatusText(app), u"The server is back: trying again…");
    // The news that failed meanwhile is fetched again too.
    std::string_view message = HandleNext();
    while (message == Report::NewsDone.name || message == Report::StatusDone.name) message = HandleNext();
    EXPECT_EQ(message, Report::UpdateDone.name);
    EXPECT_EQ(app.phase, Phase::Ready);
    // Once only: the next check starts nothing.
    StatusDone(app, ServerStatus{.state = ServerState::Up, .serviceAnswered = true});
    EXPECT_FALSE(app.updateRunning);

    content.server().SetFault("/content/content-index.txt", {dev::FaultKind::Stall, 0, -1});
    StartUpdateTask(app, true);
    OnTargetClicked(app, TargetStop);
    EXPECT_EQ(HandleNext(), Report::UpdateCancelled.name);
    StatusDone(app, ServerStatus{.state = ServerState::Up, .serviceAnswered = true});
    EXPECT_FALSE(app.updateRunning);
    EXPECT_EQ(app.phase, Phase::Paused);
}

// A run that finds the service gone takes the panel's old answer down at once and asks again; a
// host that takes connections and then holds every request is never taken for back, however
// often its port answers; the first status request it answers after being seen away is.
TEST_F(TasksTest, ThePanelFollowsTheServiceAndOnlyAnAnswerBringsItBack) {
    InterfaceLanguage = UiLanguage::English;
    StartService();
    endpoints_->SetPlayers(7);
    app.ServerAddress() = service_->BaseUrl();
    StartStatusTask(app);
    EXPECT_EQ(HandleNext(), Report::StatusDone.name);
    ASSERT_EQ(app.status.state, ServerState::Up);
    EXPECT_TRUE(Draws(app, u"7"));

    service_.reset();
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateFailed.name);
    EXPECT_EQ(app.status.state, ServerState::Checking);
    EXPECT_TRUE(Draws(app, u"Checking…"));
    EXPECT_FALSE(Draws(app, u"7"));
    EXPECT_TRUE(app.statusRunning);
    EXPECT_EQ(HandleNext(), Report::StatusDone.name);
    EXPECT_EQ(app.status.state, ServerState::Down);
    EXPECT_TRUE(Draws(app, u"Offline / cannot connect"));

    // The port answers, the service never does: no retry, and no "back", check after check.
    for (int i = 0; i < 3; ++i) {
        StatusDone(app, ServerStatus{.state = ServerState::Up});
        EXPECT_FALSE(app.updateRunning);
        EXPECT_EQ(app.phase, Phase::Failed);
    }
    ContentServer content({{"Main.exe", Bytes(2000, 1)}});
    app.ServerAddress() = ToUtf8(content.Base());
    StatusDone(app, ServerStatus{.state = ServerState::Up, .serviceAnswered = true});
    ASSERT_TRUE(app.updateRunning);
    Progress.phase = ProgressPhase::Checking;
    EXPECT_EQ(StatusText(app), u"The server is back: trying again…");
    std::string_view message = HandleNext();
    while (message != Report::UpdateDone.name && !message.empty()) message = HandleNext();
    EXPECT_EQ(app.phase, Phase::Ready);
}

TEST_F(TasksTest, PlayAfterUpdateStartsTheGameOnce) {
    ContentServer content({{"Main.exe", ReportScript("played")}});
    app.ServerAddress() = ToUtf8(content.Base());
    app.playAfterUpdate = true;
    StartUpdateTask(app, false);
    EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
    EXPECT_FALSE(app.playAfterUpdate);
    EXPECT_TRUE(app.launchRunning);
    EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
    EXPECT_EQ(app.resultKind, ResultKind::GameRunning);
    EXPECT_EQ(AwaitFile(content.GameFile("report")), "played\n");
}

// ---- Keeping up while open -----------------------------------------------------------------------

class KeepingUpTest : public TasksTest {
protected:
    // Installs release 1 of a game whose client reports the version it is.
    void InstallFirstRelease() {
        content_ = std::make_unique<ContentServer>(std::map<std::string, std::string>{
            {"Main.exe", ReportScript("v1")}, {"Data/a.bin", Bytes(5000, 1)}});
        app.ServerAddress() = ToUtf8(content_->Base());
        StartUpdateTask(app, false);
        ASSERT_EQ(HandleNext(), Report::UpdateDone.name);
        ASSERT_EQ(app.phase, Phase::Ready);
        InterfaceLanguage = UiLanguage::English;
    }

    // Runs the check's post, giving how many requests the server received meanwhile.
    int64_t HandleCheck(int64_t before) {
        const WindowPost next = window_.Next();
        EXPECT_EQ(next.report, Report::ReleaseChecked.name);
        const int64_t asked = content_->server().Hits("") - before;
        if (next.work) next.work();
        return asked;
    }

    // Starts the game and gives what the client reported.
    std::string Played() {
        EXPECT_EQ(HandleNext(), Report::LaunchDone.name);
        EXPECT_EQ(app.resultKind, ResultKind::GameRunning);
        const std::string report = AwaitFile(GameFolder / "report");
        fs::remove(GameFolder / "report");
        // The client ends once it has reported, and the launcher follows it to its end.
        EXPECT_EQ(HandleNext(), Report::GameEnded.name);
        return report;
    }

    std::unique_ptr<ContentServer> content_;
};

// PLAY asks for the timestamp, and only that, when nothing changed; once a release is published
// while the launcher stands at Ready, PLAY installs it first, saying so, then starts it.
TEST_F(KeepingUpTest, PlayUpdatesFirstOnlyWhenANewReleaseIsOut) {
    InstallFirstRelease();
    const int64_t before = content_->server().Hits("");
    const int64_t stamps = content_->server().Hits(std::string(TimestampPath));
    OnTargetClicked(app, TargetMain);
    EXPECT_TRUE(app.releaseCheckRunning);
    EXPECT_EQ(StatusText(app), u"Starting the game…");
    EXPECT_TRUE(Draws(app, u"STARTING…"));
    EXPECT_EQ(HandleCheck(before), 1) << "one round trip more than a start without the check";
    EXPECT_EQ(content_->server().Hits(std::string(TimestampPath)), stamps + 1);
    EXPECT_FALSE(app.updateRunning);
    EXPECT_TRUE(app.launchRunning);
    EXPECT_EQ(Played(), "v1\n");

    content_->Republish({{"Main.exe", ReportScript("v2")}});
    OnTargetClicked(app, TargetMain);
    HandleCheck(0);
    ASSERT_TRUE(app.updateRunning);
    EXPECT_EQ(StatusText(app), u"A new version is out: updating before you play…");
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(StatusText(app), u"Đã có phiên bản mới: đang cập nhật trước khi vào game…");
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
    EXPECT_EQ(app.resultKind, ResultKind::None) << "the game starts at once";
    EXPECT_TRUE(app.launchRunning);
    EXPECT_EQ(Played(), "v2\n");
    EXPECT_TRUE(content_->WrongFiles().empty());
}

// The check every 15 minutes at Ready shows a new release on the main button, which then updates
// without starting the game; play without updating stays offered.
TEST_F(KeepingUpTest, TheIdleCheckShowsANewReleaseOnTheMainButton) {
    InstallFirstRelease();
    OnTimer(app, ReleaseCheckTimer);
    HandleCheck(0);
    EXPECT_FALSE(app.newReleaseOut) << "nothing new";
    EXPECT_TRUE(Draws(app, u"PLAY"));

    content_->Republish({{"Main.exe", ReportScript("v2")}});
    app.resultKind = ResultKind::UpToDate;
    OnTimer(app, ReleaseCheckTimer);
    HandleCheck(0);
    EXPECT_TRUE(app.newReleaseOut);
    EXPECT_FALSE(app.updateRunning) << "the idle check only shows it";
    EXPECT_TRUE(Draws(app, u"UPDATE"));
    EXPECT_EQ(StatusText(app), u"A new version is out: UPDATE installs it.");
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_TRUE(Draws(app, u"CẬP NHẬT"));
    EXPECT_EQ(StatusText(app), u"Đã có phiên bản mới: bấm CẬP NHẬT để cài đặt.");
    InterfaceLanguage = UiLanguage::English;
    EXPECT_TRUE(std::any_of(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                            [](const HitTarget& t) { return t.id == TargetPlayWithoutUpdate; }));
    // Once shown, the timer asks no more.
    const int64_t before = content_->server().Hits("");
    OnTimer(app, ReleaseCheckTimer);
    EXPECT_FALSE(app.releaseCheckRunning);
    EXPECT_EQ(content_->server().Hits(""), before);

    OnTargetClicked(app, TargetMain);
    ASSERT_TRUE(app.updateRunning);
    EXPECT_EQ(HandleNext(), Report::UpdateDone.name);
    EXPECT_FALSE(app.launchRunning);
    EXPECT_FALSE(app.newReleaseOut);
    EXPECT_EQ(app.resultKind, ResultKind::Updated);
    EXPECT_TRUE(Draws(app, u"PLAY"));
}

// A check that gets no answer, or a stale timestamp, starts the installed game and says so.
TEST_F(KeepingUpTest, PlayStartsTheInstalledGameWhenTheCheckFails) {
    InstallFirstRelease();
    const dev::Fault faults[] = {{dev::FaultKind::Status, 503, -1}, {dev::FaultKind::Status, 404, -1}};
    for (const dev::Fault& fault : faults) {
        content_->server().SetFault(std::string(TimestampPath), fault);
        OnTargetClicked(app, TargetMain);
        HandleCheck(0);
        EXPECT_FALSE(app.updateRunning);
        ASSERT_TRUE(app.launchRunning);
        EXPECT_EQ(StatusText(app), u"Could not check for a new version: starting the installed game…");
        InterfaceLanguage = UiLanguage::Vietnamese;
        EXPECT_EQ(StatusText(app), u"Không kiểm tra được phiên bản mới: đang mở bản game đã cài…");
        InterfaceLanguage = UiLanguage::English;
        EXPECT_EQ(Played(), "v1\n");
    }
    // The server gone altogether.
    content_->server().Stop();
    OnTargetClicked(app, TargetMain);
    HandleCheck(0);
    EXPECT_TRUE(app.playUnchecked);
    EXPECT_EQ(Played(), "v1\n");
}

// ---- Update messages applied -----------------------------------------------------------------

// Posts an update result as the update task would, with the run marked as running.
void DeliverUpdate(AppState& app, const UpdateResult& result, bool repair) {
    app.updateRunning = true;
    app.phase = Phase::Updating;
    UpdateDone(app, repair, result);
}

TEST_F(TasksTest, UpdateDoneSetsTheResultByItsKind) {
    const struct {
        UpdateResult result;
        bool repair;
        ResultKind kind;
        int32_t count;
    } cases[] = {
        {{UpdateOutcome::NothingFetched, 0, 0, false, ""}, false, ResultKind::UpToDate, 0},
        {{UpdateOutcome::Fetched, 7, 0, false, ""}, false, ResultKind::Updated, 7},
        {{UpdateOutcome::Fetched, 7, 0, true, ""}, false, ResultKind::Installed, 7},
        {{UpdateOutcome::Fetched, 2, 0, false, ""}, true, ResultKind::RepairClean, 0},
        {{UpdateOutcome::Fetched, 3, 3, false, ""}, true, ResultKind::Repaired, 3},
    };
    app.ServerAddress() = "10.0.0.9";
    app.clientHash = "kept";
    for (const auto& c : cases) {
        DeliverUpdate(app, c.result, c.repair);
        EXPECT_EQ(app.phase, Phase::Ready);
        EXPECT_EQ(app.resultKind, c.kind);
        EXPECT_EQ(app.resultCount, c.count);
    }
    EXPECT_EQ(app.clientHash, "kept") << "an empty hash keeps the one known";
    DeliverUpdate(app, {UpdateOutcome::Fetched, 1, 0, false, "abc"}, false);
    EXPECT_EQ(app.clientHash, "abc");
    EXPECT_EQ(window_.destroyed, 0);
}

// What the desktop was asked to show.
struct RecordingNotifier final : Notifier {
    struct Note {
        std::string summary, body;
        bool failed = false;
    };
    void Notify(const std::string& summary, const std::string& body, bool failed) override {
        notes.push_back({summary, body, failed});
    }
    std::vector<Note> notes;
};

// A run that ends while the window is hidden, minimised or behind another window calls the player
// back with the urgency hint and a notification of the status line; in front, after a stop, or
// for a window closed during the run, nothing.
TEST_F(TasksTest, ARunThatEndsOutOfSightCallsThePlayerBack) {
    RecordingNotifier notifier;
    app.notifier = &notifier;
    const struct {
        const char* name;
        bool inFront;
        bool closed;
        UiLanguage language;
        std::function<void()> end;
        std::function<std::string()> body;  // in the case's language; none: no notification
        bool failed;
    } cases[] = {
        {"in front", true, false, UiLanguage::English,
         [this] { UpdateDone(app, false, UpdateResult{UpdateOutcome::NothingFetched, 0, 0, false, ""}); }, nullptr, false},
        {"behind, up to date", false, false, UiLanguage::English,
         [this] { UpdateDone(app, false, UpdateResult{UpdateOutcome::NothingFetched, 0, 0, false, ""}); },
         [] { return std::string("The game is up to date. Ready to play!"); }, false},
        {"behind, repaired, in Vietnamese", false, false, UiLanguage::Vietnamese,
         [this] { UpdateDone(app, true, UpdateResult{UpdateOutcome::Fetched, 3, 3, false, ""}); },
         [] { return ToUtf8(ResultText(ResultKind::Repaired, 3, u"", false)); }, false},
        {"behind, failed", false, false, UiLanguage::English,
         [this] { UpdateFailed(app, Untranslated(u"the disk is full"), false); },
         [] { return ToUtf8(ResultText(ResultKind::UpdateFailed, 0, u"the disk is full", false)); }, true},
        {"behind, stopped", false, false, UiLanguage::English, [this] { UpdateCancelled(app); }, nullptr, false},
        {"behind, closed during the run", false, true, UiLanguage::English,
         [this] { UpdateDone(app, false, UpdateResult{UpdateOutcome::Fetched, 1, 0, false, ""}); }, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceLanguage = c.language;
        notifier.notes.clear();
        window_.attentionRequests = 0;
        window_.inFront = c.inFront;
        app.closeRequested = c.closed;
        app.updateRunning = true;
        app.phase = Phase::Updating;
        c.end();
        if (!c.body) {
            EXPECT_TRUE(notifier.notes.empty());
            EXPECT_EQ(window_.attentionRequests, 0);
            continue;
        }
        ASSERT_EQ(notifier.notes.size(), 1u);
        EXPECT_EQ(notifier.notes[0].summary, "ZE Velor");
        EXPECT_EQ(notifier.notes[0].body, c.body());
        EXPECT_EQ(notifier.notes[0].failed, c.failed);
        EXPECT_EQ(window_.attentionRequests, 1);
    }
    InterfaceLanguage = UiLanguage::English;
    app.notifier = nullptr;
}

TEST_F(TasksTest, EveryEndOfARunDestroysAWindowClosedDuringIt) {
    const std::function<void()> ends[] = {
        [this] {
            UpdateDone(app, false, UpdateResult{UpdateOutcome::Fetched, 1, 0, false, ""});
        },
        [this] {
            UpdateDone(app, false, UpdateResult{UpdateOutcome::LauncherReplaced, 1, 0, false, ""});
        },
        [this] { UpdateFailed(app, Untranslated(u"x"), false); },
        [this] { UpdateCancelled(app); },
    };
    for (const auto& end : ends) {
        window_.destroyed = 0;
        app.updateRunning = true;
        app.closeRequested = true;
        app.playAfterUpdate = true;
        app.phase = Phase::Updating;
        end();
        EXPECT_EQ(window_.destroyed, 1);
        EXPECT_FALSE(app.updateRunning);
        EXPECT_FALSE(app.launchRunning) << "no game starts for a closed window";
    }
}

TEST_F(TasksTest, AReplacedLauncherRestartsItselfOrStaysWhenItCannot) {
    app.launcherProgram = folder_ / "launcher.sh";
    WriteFile(app.launcherProgram, ReportScript("$*"));
    fs::permissions(app.launcherProgram, fs::perms::owner_all);
    app.playAfterUpdate = true;
    app.resultKind = ResultKind::SettingsSaved;
    DeliverUpdate(app, {UpdateOutcome::LauncherReplaced, 1, 0, false, "new"}, false);
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_EQ(AwaitFile(folder_ / "report"), "--updated " + std::to_string(::getpid()) + " --play\n");
    EXPECT_EQ(app.phase, Phase::Updating);
    EXPECT_EQ(app.resultKind, ResultKind::SettingsSaved);
    EXPECT_TRUE(app.clientHash.empty());

    app.launcherProgram = folder_ / "missing";
    DeliverUpdate(app, {UpdateOutcome::LauncherReplaced, 1, 0, false, ""}, false);
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_EQ(app.phase, Phase::Updating);
    EXPECT_FALSE(app.updateRunning);
}

// ---- Status and news -----------------------------------------------------------------------------

TEST_F(TasksTest, StatusTaskShowsCheckingThenTheAnswer) {
    StartService();
    endpoints_->SetPlayers(42);
    app.ServerAddress() = service_->BaseUrl();
    StartStatusTask(app);
    EXPECT_TRUE(app.statusRunning);
    EXPECT_EQ(app.status.state, ServerState::Checking);
    EXPECT_EQ(HandleNext(), Report::StatusDone.name);
    EXPECT_FALSE(app.statusRunning);
    EXPECT_EQ(app.status.state, ServerState::Up);
    EXPECT_EQ(app.status.players, 42);

    // A later query keeps showing the last answer until its own arrives.
    service_->SetFault("/launcher/status.json", {dev::FaultKind::Status, 503, -1});
    OnTimer(app, StatusTimer);
    EXPECT_EQ(app.status.state, ServerState::Up);
    EXPECT_EQ(HandleNext(), Report::StatusDone.name);
    EXPECT_EQ(app.status.state, ServerState::Down);
}

TEST_F(TasksTest, NewsTaskFillsTheNewsAndAFailureNeverReplacesIt) {
    StartService();
    endpoints_->SetNewsDocument(R"({"name": {"vi": "Tên", "en": "Name"}})");
    app.ServerAddress() = service_->BaseUrl();
    StartNewsTask(app);
    EXPECT_EQ(HandleNext(), Report::NewsDone.name);
    EXPECT_TRUE(app.newsArrived);
    EXPECT_TRUE(app.news.loaded);
    EXPECT_EQ(app.news.name, u"Tên");

    NewsDone(app, NewsFeed{});
    EXPECT_EQ(app.news.name, u"Tên");

    app.news = NewsFeed{};
    app.newsArrived = false;
    NewsDone(app, NewsFeed{});
    EXPECT_TRUE(app.newsArrived);
    EXPECT_FALSE(app.news.loaded);
}

// The news task hands the window its background picture decoded; one that does not decode leaves
// the cache and the built-in picture shows instead.
TEST_F(TasksTest, NewsTaskDecodesTheBackgroundForTheWindow) {
    StartService();
    endpoints_->SetNewsDocument(R"({"background": "bg.img"})");
    app.ServerAddress() = service_->BaseUrl();
    CairoCanvas square(96, 1000, 1000);
    square.Clear(Rgb(0x336699));
    ASSERT_TRUE(square.WritePng(folder_ / "square.png"));
    const struct {
        const char* name;
        std::string picture;
        float top;  // where the picture shows: 1000 × 1000 from -133, the built-in 800 × 400 from 0
        bool cached;
    } cases[] = {
        {"png", ReadFile(folder_ / "square.png"), -133, true},
        {"gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00"
                            "\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(GameFolder / ".launcher");
        service_->SetAnswer("/bg.img", 200, c.picture);
        app.background = Picture{};
        StartNewsTask(app);
        const WindowPost next = window_.Next();
        ASSERT_EQ(next.report, Report::NewsDone.name);
        next.work();
        EXPECT_FALSE(app.background.Empty());
        EXPECT_EQ(PathExists(GameFolder / ".launcher" / "background.img"), c.cached);
        EXPECT_EQ(app.news.backgroundPath.empty(), !c.cached);
        RecordingCanvas canvas;
        PaintAndKeepLayout(app, canvas, FrameTime{1'000'000'000'000LL, 0});
        const std::vector<DrawOp> ops = canvas.Ops();
        const auto picture = std::find_if(ops.begin(), ops.end(),
                                          [](const DrawOp& op) { return op.kind == DrawOp::Kind::Picture; });
        ASSERT_NE(picture, ops.end());
        EXPECT_NEAR(picture->rect.top, c.top, 0.01);
    }
    LoadBackground(app, {});
}

TEST_F(TasksTest, AResultThatCannotBePostedIsFreedByItsTask) {
    window_.refusePosts = true;
    StartNewsTask(app);
    window_.AwaitPostAttempts(1);
    EXPECT_TRUE(window_.QueueEmpty());
}

}  // namespace
}  // namespace launcher
