#include "shell/Tasks.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "launch/Failure.h"
#include "launch/GameStart.h"
#include "launch/GameWatch.h"
#include "launch/WinePrefix.h"
#include "platform/Process.h"
#include "launch/Ticket.h"
#include "platform/Window.h"
#include "screen/Frame.h"
#include "services/Errors.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/Input.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "update/UpdateRun.h"

namespace launcher {

namespace {

// What the status task works with.
struct StatusRequest {
    std::string address;
    int32_t port = 0;
    WideString base;
};

// What the update task works with.
struct UpdateRequest {
    WideString base;
    bool repair = false;
    bool selfUpdate = true;
    uint64_t maxBytesPerSecond = 0;
};

WideString CurrentServiceBase() { return ServiceBaseUrl(ServerAddress(), CurrentLauncherSettings); }

// Hands `object` to the window's thread; it is freed here when the post fails.
template <typename T>
void PostResult(uint32_t message, uintptr_t wParam, std::unique_ptr<T> object) {
    Window* window = MainWindow;
    if (window && window->Post(message, wParam, object.get())) object.release();
}

// Runs `body` on a thread that is detached at once. When no thread can be made, `body` (and the
// copies it owns) is destroyed here and the system's reason comes back in `failure`.
template <typename Body>
bool RunDetached(Body&& body, TextPair& failure) {
    try {
        std::thread(std::forward<Body>(body)).detach();
        return true;
    } catch (const std::system_error& error) {
        failure = DescribeFailure(error);
        return false;
    }
}

void Repaint() { MainWindow->Invalidate(); }

// ---- Results applied on the window's thread ------------------------------------------------------

// The window as a started game closes or minimises it.
class MainLaunchWindow final : public LaunchWindow {
public:
    void Close() override { MainWindow->Destroy(); }
    void Minimise() override { MainWindow->Minimise(); }
};

// A run asked for while another ran (the server changed meanwhile) starts once that one ended.
void StartQueuedUpdate() {
    if (!UpdateQueued || CloseRequested) return;
    UpdateQueued = false;
    StartUpdateTask(false);
}

// Once a status check found the server down, the first sign that it is back (a status check or
// an update that succeeds) fetches news that failed meanwhile again.
void ServerAnswered() {
    if (!NewsRetryDue) return;
    NewsRetryDue = false;
    if (!News.loaded || News.offline) StartNewsTask();
}

// The end of every update run but a successful one: the flow goes to Failed, or to Paused when the
// player stopped it.
void UpdateEndedWithoutSuccess(bool stopped, TextPair message) {
    UpdateRunning.exchange(false);
    MainWindow->KillTimer(ProgressTimer);
    Phase = stopped ? PhasePaused : PhaseFailed;
    ResultKind = stopped ? ResultPaused : ResultUpdateFailed;
    ResultMessage = std::move(message);
    UpdateTaskbarProgress();
    if (CloseRequested) MainWindow->Destroy();
    StartQueuedUpdate();
    Repaint();
}

void UpdateDone(bool repair, const UpdateResult& result) {
    UpdateRunning.exchange(false);
    MainWindow->KillTimer(ProgressTimer);
    if (result.outcome == UpdateOutcome::LauncherReplaced) {
        // The program file was replaced: the new launcher takes over, or nobody when closing.
        if (CloseRequested) {
            MainWindow->Destroy();
        } else {
            RelaunchLauncher();
        }
        return;
    }
    Phase = PhaseReady;
    ReleaseInstalled = true;
    PrepareWineEarly();
    ResultKind = ResultKindOfUpdate(result, repair, ResultCount);
    ResultSavedBytes = result.savedBytes;
    ServerAnswered();
    if (!result.clientHash.empty()) ClientHash = result.clientHash;
    SaveServerAddress(ServerAddress());
    UpdateTaskbarProgress();
    if (CloseRequested) {
        MainWindow->Destroy();
    } else if (UpdateQueued) {
        StartQueuedUpdate();
    } else if (PlayAfterUpdate) {
        PlayAfterUpdate = false;
        StartLaunchTask();
    }
    Repaint();
}

void UpdateFailed(TextPair message) {
    PlayAfterUpdate = false;
    UpdateEndedWithoutSuccess(false, std::move(message));
}

void StatusDone(const ServerStatus& status) {
    Status = status;
    StatusRunning.exchange(false);
    if (status.state == ServerState::Down) NewsRetryDue = true;
    if (status.state == ServerState::Up) ServerAnswered();
    Repaint();
}

void NewsDone(NewsFeed&& feed) {
    // The picture came decoded; the window keeps it, not the news record.
    Picture background = std::move(feed.background);
    // A failed fetch never replaces news that arrived earlier.
    if (feed.loaded || !News.loaded) News = std::move(feed);
    NewsArrived = true;
    ShowBackground(std::move(background));
    Repaint();
}

// The game runs until a thread of its own has seen it end and posted MsgGameEnded.
void FollowGame(RunningGame game) {
    GameRunning = true;
    TextPair failure;
    const bool started = RunDetached(
        [game = std::move(game)]() mutable {
            PostResult(MsgGameEnded, 0, std::make_unique<GameEnd>(WatchGame(game)));
        },
        failure);
    // Without a thread nothing can tell when the game ends; the launcher does not wait for it.
    if (!started) GameRunning = false;
}

void LaunchDone(const LaunchResult& result) {
    LaunchRunning = false;
    if (LaunchWaitsForPrefix && !UpdateRunning.load()) MainWindow->KillTimer(ProgressTimer);
    LaunchWaitsForPrefix = false;
    if (result.stopped) {
        // The player changed their mind: nothing starts and nothing is reported.
        ResultKind = ResultNone;
        Repaint();
        return;
    }
    MainLaunchWindow window;
    LaunchOutcome outcome =
        StartGameClient(result, CurrentLauncherSettings, window);
    ResultKind = ResultKindOfLaunch(outcome);
    if (!outcome.started) ResultMessage = std::move(outcome.message);
    if (outcome.game) FollowGame(std::move(*outcome.game));
    Repaint();
}

void LaunchWaiting() {
    LaunchWaitsForPrefix = true;
    // The indeterminate bar moves while the prefix is prepared.
    MainWindow->StartTimer(ProgressTimer, ProgressTimerMs);
    Repaint();
}

void GameEnded(const GameEnd& end) {
    GameRunning = false;
    if (CloseWhenGameEnds) {
        MainWindow->Destroy();
        return;
    }
    if (EndedEarly(end)) {
        ResultKind = ResultGameClosedEarly;
        ResultCount = end.code;
    } else if (ResultKind == ResultGameRunning || ResultKind == ResultCloseGameFirst) {
        ResultKind = ResultNone;
    }
    MainWindow->RestoreAndRaise();
    Repaint();
}

}  // namespace

// ---- Starters ------------------------------------------------------------------------------------

void StartLaunchTask() {
    if (LaunchRunning || UpdateRunning.load() || GameRunning) return;
    if (!ReleaseInstalled) {
        // A folder where no install ever finished holds part of a game at best.
        ResultKind = ResultLaunchFailed;
        ResultMessage = {u"the game is not completely installed yet; finish the install first.",
                         u"game chưa được cài đặt đầy đủ; hãy cài đặt xong trước."};
        Repaint();
        return;
    }
    LaunchRunning = true;
    LaunchStopRequested.exchange(false);
    ResultKind = ResultNone;
    TextPair failure;
    const bool started = RunDetached(
        [base = CurrentServiceBase(), settings = CurrentLauncherSettings] {
            const auto waiting = [] {
                Window* window = MainWindow;
                if (window) window->Post(MsgLaunchWaiting, 0, nullptr);
            };
            PostResult(MsgLaunchDone, 0, std::make_unique<LaunchResult>(PrepareLaunch(base, settings, waiting)));
        },
        failure);
    if (!started) {
        LaunchResult result;
        result.ok = false;
        result.message = std::move(failure);
        LaunchDone(result);
        return;
    }
    Repaint();
}

void StartNewsTask() {
    TextPair failure;
    const bool started = RunDetached(
        [base = std::make_unique<WideString>(CurrentServiceBase())] {
            auto feed = std::make_unique<NewsFeed>();
            try {
                *feed = FetchNews(*base);
                // Decoded here, off the window's thread. A cached picture that cannot be shown
                // gives way to the built-in one, as a picture that fails to decode does.
                if (!DecodeBackground(*feed)) feed->background = BuiltinBackground();
            } catch (const std::exception&) {
                *feed = NewsFeed{};
            }
            PostResult(MsgNewsDone, 0, std::move(feed));
        },
        failure);
    // Without a thread the news stays as it is, as after a failed fetch.
    if (!started) NewsDone(NewsFeed{});
}

void StartStatusTask() {
    if (StatusRunning.load() || ServerAddress().empty()) return;
    StatusRunning.exchange(true);
    const ServerState previousState = Status.state;
    if (Status.state == ServerState::NeverProbed) Status.state = ServerState::Checking;
    auto request = std::make_unique<StatusRequest>(
        StatusRequest{ServerAddress(), CurrentGameSettings.serverPort, CurrentServiceBase()});
    TextPair failure;
    const bool started = RunDetached(
        [request = std::move(request)] {
            ServerStatus status;
            try {
                status = QueryServerStatus(request->address, request->port, request->base);
            } catch (const std::exception&) {
                status = ServerStatus{};
            }
            PostResult(MsgStatusDone, 0, std::make_unique<ServerStatus>(status));
        },
        failure);
    if (!started) {
        // Nothing was asked, so nothing is known yet; timer 2 tries again.
        Status.state = previousState;
        StatusRunning.exchange(false);
    }
}

void StartUpdateTask(bool repair) {
    if (UpdateRunning.load() || ServerAddress().empty()) return;
    if (GameRunning) {
        // The game has its files open: they change once it has ended.
        ResultKind = ResultCloseGameFirst;
        Repaint();
        return;
    }
    UpdateRunning.exchange(true);
    RepairMode = repair;
    StopRequested.exchange(false);
    ResultKind = ResultNone;
    Phase = PhaseUpdating;
    Progress.phase.exchange(ProgressPhase::Checking);
    Progress.totalBytes.exchange(0);
    Progress.doneBytes.exchange(0);
    auto request = std::make_unique<UpdateRequest>(
        UpdateRequest{CurrentServiceBase(), repair, SelfUpdateAllowed,
                      static_cast<uint64_t>(CurrentLauncherSettings.maxDownloadKBps) * 1024});
    TextPair failure;
    const bool started = RunDetached(
        [request = std::move(request)] {
            try {
                PostResult(MsgUpdateDone, request->repair ? 1 : 0,
                           std::make_unique<UpdateResult>(
                               UpdateRun(request->base, {.repair = request->repair,
                                                          .selfUpdate = request->selfUpdate,
                                                          .maxBytesPerSecond = request->maxBytesPerSecond})));
            } catch (const Cancelled&) {
                Window* window = MainWindow;
                if (window) window->Post(MsgUpdateCancelled, 0, nullptr);
            } catch (const std::exception& error) {
                PostResult(MsgUpdateFailed, 0, std::make_unique<TextPair>(DescribeFailure(error)));
            }
        },
        failure);
    if (!started) {
        UpdateFailed(std::move(failure));
        return;
    }
    MainWindow->StartTimer(ProgressTimer, ProgressTimerMs);
    Repaint();
}

void PrepareWineEarly() {
    // The folder is looked at no more often than this; a prefix once found ready stays so.
    constexpr int64_t LookEveryMs = 500;
    static int64_t lastLook = INT64_MIN / 2;
    const int64_t now = MonotonicMilliseconds();
    if (now - lastLook < LookEveryMs) return;
    lastLook = now;
    ProgramKind kind = ProgramKind::Other;
    if (ReadProgramKind(GameFolder / "Main.exe", kind) != 0 || kind != ProgramKind::Windows) return;
    if (PrefixReady() || PrefixPreparing()) return;
    // Without a runner the launch says what to install; nothing is prepared before.
    const RunnerChoice choice = ChooseRunner(CurrentLauncherSettings, FindProgram);
    if (choice.runner) StartPrefixPreparation(*choice.runner, CurrentLauncherSettings);
}

// ---- Messages ------------------------------------------------------------------------------------

bool IsTaskMessage(uint32_t message) { return message >= MsgUpdateDone && message <= MsgGameEnded; }

void HandleTaskMessage(uint32_t message, uintptr_t wParam, void* object) {
    switch (message) {
    case MsgUpdateDone:
        if (std::unique_ptr<UpdateResult> result{static_cast<UpdateResult*>(object)}) {
            UpdateDone(wParam != 0, *result);
        }
        break;
    case MsgUpdateFailed:
        if (std::unique_ptr<TextPair> text{static_cast<TextPair*>(object)}) {
            UpdateFailed(std::move(*text));
        }
        break;
    case MsgUpdateCancelled:
        // After a stop, a later successful run still starts the game when --play asked for it.
        UpdateEndedWithoutSuccess(true, {});
        break;
    case MsgStatusDone:
        if (std::unique_ptr<ServerStatus> status{static_cast<ServerStatus*>(object)}) {
            StatusDone(*status);
        }
        break;
    case MsgNewsDone:
        if (std::unique_ptr<NewsFeed> feed{static_cast<NewsFeed*>(object)}) {
            NewsDone(std::move(*feed));
        }
        break;
    case MsgLaunchDone:
        if (std::unique_ptr<LaunchResult> result{static_cast<LaunchResult*>(object)}) {
            LaunchDone(*result);
        }
        break;
    case MsgLaunchWaiting:
        if (LaunchRunning) LaunchWaiting();
        break;
    case MsgGameEnded:
        if (std::unique_ptr<GameEnd> end{static_cast<GameEnd*>(object)}) GameEnded(*end);
        break;
    default:
        break;
    }
}

void DiscardTaskMessage(uint32_t message, void* object) {
    switch (message) {
    case MsgUpdateDone:
        delete static_cast<UpdateResult*>(object);
        break;
    case MsgUpdateFailed:
        delete static_cast<TextPair*>(object);
        break;
    case MsgStatusDone:
        delete static_cast<ServerStatus*>(object);
        break;
    case MsgNewsDone:
        delete static_cast<NewsFeed*>(object);
        break;
    case MsgLaunchDone:
        delete static_cast<LaunchResult*>(object);
        break;
    case MsgGameEnded:
        delete static_cast<GameEnd*>(object);
        break;
    default:
        break;
    }
}

}  // namespace launcher
