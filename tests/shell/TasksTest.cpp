#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "launch/GameStart.h"
#include "platform/CairoCanvas.h"
#include "platform/Ini.h"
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
#include "support/TempFolder.h"
#include "shell/ShellFixture.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ContentServer;
using test::ReadFile;
using test::WriteFile;

// Waits for a file a started program writes last; empty if it never comes.
std::string AwaitFile(const Path& path) {
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(path);
}

// A program that writes its arguments, or its launch ticket, into `report` beside it.
std::string ReportScript(const std::string& line) {
    return "#!/bin/sh\necho \"" + line + "\" > \"$(dirname \"$0\")/report.tmp\"\n"
           "mv \"$(dirname \"$0\")/report.tmp\" \"$(dirname \"$0\")/report\"\n";
}

class TasksTest : public test::ShellTest {
protected:
    void TearDown() override {
        ShellTest::TearDown();
        LauncherProgram = savedProgram_;
    }

    // Starts a service server with the launcher's endpoints on a tree of its own.
    void StartService() {
        fs::create_directories(folder_ / "tree");
        service_ = std::make_unique<dev::DevServer>(folder_ / "tree");
        endpoints_ = std::make_unique<dev::LauncherEndpoints>(*service_);
        service_->Start();
    }

    // Points the launcher at the address of a server that has stopped: nothing listens there.
    void PointAtAServerThatIsGone() {
        dev::DevServer gone(folder_.path());
        gone.Start();
        App.ServerAddress() = gone.BaseUrl();
    }

    std::unique_ptr<dev::DevServer> service_;
    std::unique_ptr<dev::LauncherEndpoints> endpoints_;

private:
    Path savedProgram_ = LauncherProgram;
};

// ---- Starters ------------------------------------------------------------------------------------

TEST_F(TasksTest, StartersRefuseWhileTheirTaskRunsOrWithoutAnAddress) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> start;
    } cases[] = {
        {"launch while launching", [] { App.launchRunning = true; }, StartLaunchTask},
        {"launch while updating", [] { App.updateRunning = true; }, StartLaunchTask},
        {"status while querying", [] { App.statusRunning = true; App.ServerAddress() = "10.0.0.1"; },
         StartStatusTask},
        {"status without address", [] {}, StartStatusTask},
        {"update while updating", [] { App.updateRunning = true; App.ServerAddress() = "10.0.0.1"; },
         [] { StartUpdateTask(false); }},
        {"update without address", [] {}, [] { StartUpdateTask(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetState();
        App.phase = Phase::Ready;
        App.resultKind = ResultKind::UpToDate;
        c.prepare();
        const int repaints = window_.invalidated;
        c.start();
        EXPECT_EQ(App.phase, Phase::Ready);
        EXPECT_EQ(App.resultKind, ResultKind::UpToDate);
        EXPECT_EQ(App.status.state, ServerState::NeverProbed);
        EXPECT_TRUE(window_.timers.empty());
        EXPECT_EQ(window_.invalidated, repaints);
    }
    ResetState();
}

TEST_F(TasksTest, ASecondLaunchIsRefusedUntilTheFirstReports) {
    App.releaseInstalled = true;
    StopRequested = true;
    StartLaunchTask();
    EXPECT_TRUE(App.launchRunning);
    // A stop belongs to the update run it was made in: the launch neither reads nor clears it.
    EXPECT_TRUE(StopRequested);
    App.resultKind = ResultKind::SettingsSaved;
    StartLaunchTask();
    EXPECT_EQ(App.resultKind, ResultKind::SettingsSaved);
    EXPECT_EQ(HandleNext(), MsgLaunchDone);
    EXPECT_FALSE(App.launchRunning);
    // No Main.exe in the folder: the start fails and says where it looked.
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(App.resultKind, ResultKind::LaunchFailed);
    EXPECT_EQ(ResultText(App.resultKind, 0, Shown(App.resultMessage), false),
              u"Cannot start the game: " + ToWide((GameFolder / "Main.exe").string()) +
                  u" (No such file or directory)");
    EXPECT_EQ(window_.destroyed + window_.minimised, 0);
    StopRequested = false;
}

TEST_F(TasksTest, LaunchGivesTheTicketToTheGameThenClosesOrMinimises) {
    App.releaseInstalled = true;
    StartService();
    endpoints_->GiveTickets("T-42");
    App.ServerAddress() = service_->BaseUrl();
    for (const bool closeOnPlay : {false, true}) {
        SCOPED_TRACE(closeOnPlay);
        fs::remove(GameFolder / "report");
        WriteFile(GameFolder / "Main.exe", ReportScript("ticket=$ZE_LAUNCH_TICKET"));
        App.launcherSettings.closeOnPlay = closeOnPlay;
        window_.destroyed = window_.minimised = 0;
        StartLaunchTask();
        EXPECT_EQ(HandleNext(), MsgLaunchDone);
        EXPECT_EQ(App.resultKind, ResultKind::GameRunning);
        EXPECT_EQ(window_.destroyed, closeOnPlay ? 1 : 0);
        EXPECT_EQ(window_.minimised, closeOnPlay ? 0 : 1);
        EXPECT_EQ(AwaitFile(GameFolder / "report"), "ticket=T-42\n");
        if (!closeOnPlay) {
            // Followed to its end: the window comes back, and a clean exit says nothing.
            EXPECT_EQ(HandleNext(), MsgGameEnded);
            EXPECT_FALSE(App.gameRunning);
            EXPECT_EQ(window_.raised, 1);
            EXPECT_EQ(App.resultKind, ResultKind::None);
        }
    }
}

// While the game runs: PLAYING and disabled, no second client, no update, repair or save of the
// settings; once it ends the window comes back, and an early exit with a code is reported with a
// link to the log, which holds what the client printed.
TEST_F(TasksTest, ARunningGameHoldsEverythingElseAndAnEarlyCrashIsReported) {
    App.releaseInstalled = true;
    App.ServerAddress() = "127.0.0.1:9";
    App.phase = Phase::Ready;
    App.launcherSettings.closeOnPlay = false;
    // The client runs until the test lets it go, then fails with code 3.
    WriteFile(GameFolder / "Main.exe",
              "#!/bin/sh\necho \"client says hello\"; echo started > started\n"
              "while [ ! -e release ]; do sleep 0.05; done\necho \"client fails\" >&2; exit 3\n");
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask();
    EXPECT_EQ(HandleNext(), MsgLaunchDone);
    ASSERT_TRUE(App.gameRunning);
    EXPECT_EQ(AwaitFile(GameFolder / "started"), "started\n");
    EXPECT_EQ(StatusText(), u"The game is running.");
    RecordingCanvas canvas;
    PaintFrame(canvas);
    const auto button = std::find_if(HitTargetList.begin(), HitTargetList.end(),
                                     [](const HitTarget& t) { return t.id == TargetMain; });
    ASSERT_NE(button, HitTargetList.end());
    EXPECT_FALSE(button->enabled);

    OnTargetClicked(TargetMain);
    StartLaunchTask();
    EXPECT_FALSE(App.launchRunning) << "a second client never starts";
    OnTargetClicked(TargetRepair);
    EXPECT_FALSE(App.updateRunning.load());
    EXPECT_EQ(StatusText(), u"Close the game first: files the game has open are not changed while it runs.");
    OpenSettings();
    SaveSettings();
    EXPECT_TRUE(App.settingsOpen);
    EXPECT_EQ(Shown(App.dialogError), u"Close the game first: it uses these settings while it runs.");
    CloseSettings();

    WriteFile(GameFolder / "release", "");
    EXPECT_EQ(HandleNext(), MsgGameEnded);
    EXPECT_FALSE(App.gameRunning);
    EXPECT_EQ(window_.raised, 1);
    EXPECT_EQ(StatusText(), u"The game closed unexpectedly (code 3).");
    PaintFrame(canvas);
    EXPECT_TRUE(std::any_of(HitTargetList.begin(), HitTargetList.end(),
                            [](const HitTarget& t) { return t.id == TargetOpenGameLog && t.enabled; }));
    const std::string log = ReadFile(GameFolder / ".launcher" / "game.log");
    EXPECT_NE(log.find("client says hello\n"), std::string::npos) << log;
    EXPECT_NE(log.find("client fails\n"), std::string::npos) << log;
    // The main button plays again.
    StartLaunchTask();
    EXPECT_TRUE(App.launchRunning);
    EXPECT_EQ(HandleNext(), MsgLaunchDone);
    EXPECT_TRUE(fs::exists(GameFolder / ".launcher" / "game.log.1"));
    WriteFile(GameFolder / "release", "");
}

// A first PLAY whose Wine prefix is not ready yet says so with the moving bar, and Stop ends the
// preparation with nothing started.
TEST_F(TasksTest, AFirstPlayWaitsForWineAndStopEndsTheWait) {
    App.releaseInstalled = true;
    App.ServerAddress() = "127.0.0.1:9";
    App.phase = Phase::Ready;
    WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
    // A stand-in for wine whose preparation never ends.
    const Path wine = folder_ / "bin" / "wine";
    WriteFile(wine, "#!/bin/sh\necho preparing\nexec sleep 60\n");
    fs::permissions(wine, fs::perms::owner_all);
    App.launcherSettings.runner = wine.string();
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask();
    EXPECT_EQ(HandleNext(), MsgLaunchWaiting);
    EXPECT_EQ(StatusText(), u"Preparing Wine for the first start…");
    EXPECT_TRUE(window_.timers.contains(ProgressTimer));
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(StatusText(), u"Đang chuẩn bị Wine cho lần chạy đầu…");
    OnTargetClicked(TargetStop);
    EXPECT_EQ(HandleNext(), MsgLaunchDone);
    EXPECT_FALSE(App.launchRunning);
    EXPECT_FALSE(App.gameRunning);
    EXPECT_EQ(App.resultKind, ResultKind::None);
    EXPECT_FALSE(window_.timers.contains(ProgressTimer));
    EXPECT_EQ(window_.minimised, 0);
}

// Play without updating, and PLAY itself, only over a release that was installed whole once: a
// first install that was stopped leaves files but no game.
TEST_F(TasksTest, OnlyAWholeInstallOffersPlayWithoutUpdating) {
    std::map<std::string, std::string> files{{"Main.exe", ReportScript("played")}};
    for (unsigned i = 0; i < 40; ++i) files["Data/part" + std::to_string(i)] = Bytes(65536, i);
    ContentServer content(files);
    App.ServerAddress() = ToUtf8(content.Base());
    content.server().SetFault("/content/Data/part39", {dev::FaultKind::Stall, 0, -1});
    StartUpdateTask(false);
    for (int i = 0; i < 3000 && !fs::exists(GameFolder / "Main.exe"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    OnTargetClicked(TargetStop);
    EXPECT_EQ(HandleNext(), MsgUpdateCancelled);
    ASSERT_EQ(App.phase, Phase::Paused);
    EXPECT_TRUE(fs::exists(GameFolder / "Data"));
    RecordingCanvas canvas;
    const auto offered = [&] {
        PaintFrame(canvas);
        return std::any_of(HitTargetList.begin(), HitTargetList.end(),
                           [](const HitTarget& t) { return t.id == TargetPlayWithoutUpdate; });
    };
    EXPECT_FALSE(offered());
    OnTargetClicked(TargetPlayWithoutUpdate);
    EXPECT_FALSE(App.launchRunning);
    EXPECT_EQ(App.resultKind, ResultKind::LaunchFailed);

    content.server().ClearFaults();
    StartUpdateTask(false);
    EXPECT_EQ(HandleNext(), MsgUpdateDone);
    EXPECT_EQ(App.phase, Phase::Ready);
    // A later update that fails leaves the whole install to play.
    content.server().SetFault("/content/content-index.txt", {dev::FaultKind::Status, 500, -1});
    StartUpdateTask(false);
    EXPECT_EQ(HandleNext(), MsgUpdateFailed);
    EXPECT_TRUE(offered());
}

// A ticket request the server holds: the status line says the game is starting, and Stop ends
// the wait with nothing started and nothing reported.
TEST_F(TasksTest, StopCancelsAStartOfTheGameThatWaitsForItsTicket) {
    App.releaseInstalled = true;
    StartService();
    service_->SetFault("/launcher/ticket", {dev::FaultKind::Stall, 0, -1});
    App.ServerAddress() = service_->BaseUrl();
    WriteFile(GameFolder / "Main.exe", ReportScript("started"));
    InterfaceLanguage = UiLanguage::English;
    StartLaunchTask();
    for (int i = 0; i < 3000 && service_->Hits("/launcher/ticket") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(service_->Hits("/launcher/ticket"), 1);
    EXPECT_EQ(StatusText(), u"Starting the game…");
    OnTargetClicked(TargetStop);
    EXPECT_EQ(HandleNext(), MsgLaunchDone);
    EXPECT_FALSE(App.launchRunning);
    EXPECT_EQ(App.resultKind, ResultKind::None);
    EXPECT_FALSE(fs::exists(GameFolder / "report"));
    EXPECT_EQ(window_.destroyed + window_.minimised, 0);
}

// News that failed while the server could not be reached is fetched again at the first answer
// after the outage, once.
TEST_F(TasksTest, NewsFailedDuringAnOutageIsFetchedWhenTheServerIsBack) {
    StartService();
    endpoints_->SetNewsDocument(R"({"news": [{"title": "Back", "body": "again"}]})");
    App.ServerAddress() = service_->BaseUrl();
    HandleTaskMessage(MsgNewsDone, 0, new NewsFeed{});
    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{});
    EXPECT_TRUE(window_.QueueEmpty()) << "nothing is fetched while the server is down";

    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{.state = ServerState::Up});
    EXPECT_EQ(HandleNext(), MsgNewsDone);
    EXPECT_TRUE(App.news.loaded);
    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{.state = ServerState::Up});
    EXPECT_TRUE(window_.QueueEmpty()) << "news that arrived is not fetched again";
}

// ---- The update task -----------------------------------------------------------------------------

TEST_F(TasksTest, UpdateRunsInstallRepairAndSaveTheAddress) {
    ContentServer content({{"Main.exe", Bytes(3000, 1)},
                           {"Data/a.bin", Bytes(70000, 2)},
                           {"Data/b.bin", Bytes(10, 3)},
                           {"Data/c.bin", Bytes(500, 4)}});
    App.ServerAddress() = ToUtf8(content.Base());
    const struct {
        const char* name;
        std::function<void()> before;
        bool repair;
        ResultKind kind;
        int32_t count;
    } runs[] = {
        {"first install", [] {}, false, ResultKind::Installed, 4},
        {"nothing new", [] {}, false, ResultKind::UpToDate, 0},
        {"one file missing", [&] { fs::remove(content.GameFile("Data/a.bin")); }, false, ResultKind::Updated, 1},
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
        StartUpdateTask(run.repair);
        EXPECT_TRUE(App.updateRunning);
        EXPECT_EQ(App.repairMode, run.repair);
        EXPECT_EQ(App.phase, Phase::Updating);
        EXPECT_EQ(App.resultKind, ResultKind::None);
        EXPECT_EQ(window_.timers.at(ProgressTimer), ProgressTimerMs);
        EXPECT_EQ(HandleNext(), MsgUpdateDone);
        EXPECT_FALSE(App.updateRunning);
        EXPECT_FALSE(window_.timers.contains(ProgressTimer));
        EXPECT_EQ(App.phase, Phase::Ready);
        EXPECT_EQ(App.resultKind, run.kind);
        EXPECT_EQ(App.resultCount, run.count);
    }
    EXPECT_EQ(App.clientHash.size(), 64u);
    EXPECT_TRUE(content.WrongFiles().empty());
    EXPECT_EQ(IniReadString(GameConfigPath(), "CONNECTION SETTINGS", "ServerIP", ""), App.ServerAddress());
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(ResultText(App.resultKind, App.resultCount, Shown(App.resultMessage), false),
              u"Repair finished: 3 missing or broken files fixed.");
}

TEST_F(TasksTest, UpdateFailureAndStopEndInFailed) {
    InterfaceLanguage = UiLanguage::English;
    App.playAfterUpdate = true;
    PointAtAServerThatIsGone();
    StartUpdateTask(false);
    EXPECT_EQ(HandleNext(), MsgUpdateFailed);
    EXPECT_EQ(App.phase, Phase::Failed);
    EXPECT_FALSE(App.updateRunning);
    EXPECT_FALSE(window_.timers.contains(ProgressTimer));
    EXPECT_EQ(ResultText(App.resultKind, App.resultCount, Shown(App.resultMessage), false),
              u"Could not update: the server does not answer. Check the address and your Internet "
              u"connection.");
    // After a switch of language the whole line reads in the new one.
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(ResultText(App.resultKind, App.resultCount, Shown(App.resultMessage), false),
              u"Không cập nhật được: máy chủ không trả lời. Kiểm tra địa chỉ máy chủ và kết nối Internet.");
    InterfaceLanguage = UiLanguage::English;
    EXPECT_FALSE(App.playAfterUpdate);

    ContentServer content({{"Main.exe", Bytes(200000, 1)}});
    content.server().SetFault("/content/Main.exe", {dev::FaultKind::Slow, 2000, -1});
    App.ServerAddress() = ToUtf8(content.Base());
    App.playAfterUpdate = true;
    StartUpdateTask(false);
    OnTargetClicked(TargetStop);
    EXPECT_TRUE(StopRequested);
    EXPECT_EQ(HandleNext(), MsgUpdateCancelled);
    // A stop is a pause, not a failure: the main button resumes the run.
    EXPECT_EQ(App.phase, Phase::Paused);
    EXPECT_EQ(ResultText(App.resultKind, App.resultCount, Shown(App.resultMessage), false), u"Paused.");
    EXPECT_TRUE(App.playAfterUpdate) << "a later successful run still starts the game";
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(ResultText(App.resultKind, App.resultCount, Shown(App.resultMessage), false), u"Đã tạm dừng.");
    InterfaceLanguage = UiLanguage::English;

    // A server that holds the index without answering: Stop ends the run as stopped, not as a
    // server that does not answer once the receive time-out has passed.
    content.server().SetFault("/content/content-index.txt", {dev::FaultKind::Stall, 0, -1});
    const int64_t asked = content.server().Hits("/content/content-index.txt");
    StartUpdateTask(false);
    for (int i = 0; i < 3000 && content.server().Hits("/content/content-index.txt") == asked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(content.server().Hits("/content/content-index.txt"), asked) << "the request is held";
    OnTargetClicked(TargetStop);
    EXPECT_EQ(HandleNext(), MsgUpdateCancelled);
    EXPECT_EQ(ResultText(App.resultKind, App.resultCount, Shown(App.resultMessage), false), u"Paused.");
    content.server().ClearFaults();
    App.playAfterUpdate = false;
    OnTargetClicked(TargetMain);
    EXPECT_TRUE(App.updateRunning);
    EXPECT_EQ(HandleNext(), MsgUpdateDone);
    EXPECT_EQ(App.phase, Phase::Ready);
}

// A run that failed as the server did not answer goes again by itself once a status check finds
// the server up, and says so; a run the player stopped waits for the player.
TEST_F(TasksTest, TheServerComingBackRetriesARunThatCouldNotReachIt) {
    InterfaceLanguage = UiLanguage::English;
    PointAtAServerThatIsGone();
    StartUpdateTask(false);
    EXPECT_EQ(HandleNext(), MsgUpdateFailed);
    EXPECT_EQ(App.phase, Phase::Failed);
    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{});
    EXPECT_FALSE(App.updateRunning);

    ContentServer content({{"Main.exe", Bytes(200000, 1)}});
    App.ServerAddress() = ToUtf8(content.Base());
    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{.state = ServerState::Up});
    EXPECT_TRUE(App.updateRunning);
    Progress.phase = ProgressPhase::Checking;
    EXPECT_EQ(StatusText(), u"The server is back: trying again…");
    // The news that failed meanwhile is fetched again too.
    uint32_t message = HandleNext();
    while (message == MsgNewsDone) message = HandleNext();
    EXPECT_EQ(message, MsgUpdateDone);
    EXPECT_EQ(App.phase, Phase::Ready);
    // Once only: the next check starts nothing.
    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{.state = ServerState::Up});
    EXPECT_FALSE(App.updateRunning);

    content.server().SetFault("/content/content-index.txt", {dev::FaultKind::Stall, 0, -1});
    StartUpdateTask(true);
    OnTargetClicked(TargetStop);
    EXPECT_EQ(HandleNext(), MsgUpdateCancelled);
    HandleTaskMessage(MsgStatusDone, 0, new ServerStatus{.state = ServerState::Up});
    EXPECT_FALSE(App.updateRunning);
    EXPECT_EQ(App.phase, Phase::Paused);
}

TEST_F(TasksTest, PlayAfterUpdateStartsTheGameOnce) {
    ContentServer content({{"Main.exe", ReportScript("played")}});
    App.ServerAddress() = ToUtf8(content.Base());
    App.playAfterUpdate = true;
    StartUpdateTask(false);
    EXPECT_EQ(HandleNext(), MsgUpdateDone);
    EXPECT_FALSE(App.playAfterUpdate);
    EXPECT_TRUE(App.launchRunning);
    EXPECT_EQ(HandleNext(), MsgLaunchDone);
    EXPECT_EQ(App.resultKind, ResultKind::GameRunning);
    EXPECT_EQ(AwaitFile(content.GameFile("report")), "played\n");
}

// ---- Update messages applied -----------------------------------------------------------------

// Posts an update result as the update task would, with the run marked as running.
void DeliverUpdate(const UpdateResult& result, bool repair) {
    App.updateRunning = true;
    App.phase = Phase::Updating;
    HandleTaskMessage(MsgUpdateDone, repair ? 1 : 0, new UpdateResult(result));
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
    App.ServerAddress() = "10.0.0.9";
    App.clientHash = "kept";
    for (const auto& c : cases) {
        DeliverUpdate(c.result, c.repair);
        EXPECT_EQ(App.phase, Phase::Ready);
        EXPECT_EQ(App.resultKind, c.kind);
        EXPECT_EQ(App.resultCount, c.count);
    }
    EXPECT_EQ(App.clientHash, "kept") << "an empty hash keeps the one known";
    DeliverUpdate({UpdateOutcome::Fetched, 1, 0, false, "abc"}, false);
    EXPECT_EQ(App.clientHash, "abc");
    EXPECT_EQ(window_.destroyed, 0);
}

TEST_F(TasksTest, EveryEndOfARunDestroysAWindowClosedDuringIt) {
    const std::function<void()> ends[] = {
        [] { HandleTaskMessage(MsgUpdateDone, 0, new UpdateResult{UpdateOutcome::Fetched, 1, 0, false, ""}); },
        [] { HandleTaskMessage(MsgUpdateDone, 0, new UpdateResult{UpdateOutcome::LauncherReplaced, 1, 0, false, ""}); },
        [] { HandleTaskMessage(MsgUpdateFailed, 0, new TextPair(Untranslated(u"x"))); },
        [] { HandleTaskMessage(MsgUpdateCancelled, 0, nullptr); },
    };
    for (const auto& end : ends) {
        window_.destroyed = 0;
        App.updateRunning = true;
        App.closeRequested = true;
        App.playAfterUpdate = true;
        App.phase = Phase::Updating;
        end();
        EXPECT_EQ(window_.destroyed, 1);
        EXPECT_FALSE(App.updateRunning);
        EXPECT_FALSE(App.launchRunning) << "no game starts for a closed window";
    }
}

TEST_F(TasksTest, AReplacedLauncherRestartsItselfOrStaysWhenItCannot) {
    LauncherProgram = folder_ / "launcher.sh";
    WriteFile(LauncherProgram, ReportScript("$*"));
    fs::permissions(LauncherProgram, fs::perms::owner_all);
    App.playAfterUpdate = true;
    App.resultKind = ResultKind::SettingsSaved;
    DeliverUpdate({UpdateOutcome::LauncherReplaced, 1, 0, false, "new"}, false);
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_EQ(AwaitFile(folder_ / "report"), "--updated " + std::to_string(::getpid()) + " --play\n");
    EXPECT_EQ(App.phase, Phase::Updating);
    EXPECT_EQ(App.resultKind, ResultKind::SettingsSaved);
    EXPECT_TRUE(App.clientHash.empty());

    LauncherProgram = folder_ / "missing";
    DeliverUpdate({UpdateOutcome::LauncherReplaced, 1, 0, false, ""}, false);
    EXPECT_EQ(window_.destroyed, 1);
    EXPECT_EQ(App.phase, Phase::Updating);
    EXPECT_FALSE(App.updateRunning);
}

// ---- Status and news -----------------------------------------------------------------------------

TEST_F(TasksTest, StatusTaskShowsCheckingThenTheAnswer) {
    StartService();
    endpoints_->SetPlayers(42);
    App.ServerAddress() = service_->BaseUrl();
    StartStatusTask();
    EXPECT_TRUE(App.statusRunning);
    EXPECT_EQ(App.status.state, ServerState::Checking);
    EXPECT_EQ(HandleNext(), MsgStatusDone);
    EXPECT_FALSE(App.statusRunning);
    EXPECT_EQ(App.status.state, ServerState::Up);
    EXPECT_EQ(App.status.players, 42);

    // A later query keeps showing the last answer until its own arrives.
    service_->SetFault("/launcher/status.json", {dev::FaultKind::Status, 503, -1});
    OnTimer(StatusTimer);
    EXPECT_EQ(App.status.state, ServerState::Up);
    EXPECT_EQ(HandleNext(), MsgStatusDone);
    EXPECT_EQ(App.status.state, ServerState::Down);
}

TEST_F(TasksTest, NewsTaskFillsTheNewsAndAFailureNeverReplacesIt) {
    StartService();
    endpoints_->SetNewsDocument(R"({"name": {"vi": "Tên", "en": "Name"}})");
    App.ServerAddress() = service_->BaseUrl();
    StartNewsTask();
    EXPECT_EQ(HandleNext(), MsgNewsDone);
    EXPECT_TRUE(App.newsArrived);
    EXPECT_TRUE(App.news.loaded);
    EXPECT_EQ(App.news.name, u"Tên");

    HandleTaskMessage(MsgNewsDone, 0, new NewsFeed{});
    EXPECT_EQ(App.news.name, u"Tên");

    App.news = NewsFeed{};
    App.newsArrived = false;
    HandleTaskMessage(MsgNewsDone, 0, new NewsFeed{});
    EXPECT_TRUE(App.newsArrived);
    EXPECT_FALSE(App.news.loaded);
}

// The news task hands the window its background picture decoded; one that does not decode leaves
// the cache and the built-in picture shows instead.
TEST_F(TasksTest, NewsTaskDecodesTheBackgroundForTheWindow) {
    StartService();
    endpoints_->SetNewsDocument(R"({"background": "bg.img"})");
    App.ServerAddress() = service_->BaseUrl();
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
        StartNewsTask();
        const test::PostedMessage next = window_.Next();
        ASSERT_EQ(next.message, MsgNewsDone);
        EXPECT_FALSE(static_cast<const NewsFeed*>(next.object)->background.Empty());
        HandleTaskMessage(next.message, next.wParam, next.object);
        EXPECT_EQ(PathExists(GameFolder / ".launcher" / "background.img"), c.cached);
        EXPECT_EQ(App.news.backgroundPath.empty(), !c.cached);
        RecordingCanvas canvas;
        PaintFrame(canvas, FrameTime{1'000'000'000'000LL, 0});
        const std::vector<DrawOp> ops = canvas.Ops();
        const auto picture = std::find_if(ops.begin(), ops.end(),
                                          [](const DrawOp& op) { return op.kind == DrawOp::Kind::Picture; });
        ASSERT_NE(picture, ops.end());
        EXPECT_NEAR(picture->rect.top, c.top, 0.01);
    }
    LoadBackground({});
}

TEST_F(TasksTest, AResultThatCannotBePostedIsFreedByItsTask) {
    window_.refusePosts = true;
    StartNewsTask();
    window_.AwaitPostAttempts(1);
    EXPECT_TRUE(window_.QueueEmpty());
}

}  // namespace
}  // namespace launcher
