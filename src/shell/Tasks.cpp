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

WideString CurrentServiceBase() { return ServiceBaseUrl(App.ServerAddress(), App.launcherSettings); }

// Hands `object` to the window's thread; it is freed here when the post fails.
template <typename T>
void PostResult(uint32_t message, uintptr_t wParam, std::unique_ptr<T> object) {
    Window* window = App.window;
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

void Repaint() { App.window->Invalidate(); }

// ---- Results applied on the window's thread ------------------------------------------------------

// The window as a started game closes or minimises it.
class MainLaunchWindow final : public LaunchWindow {
public:
    void Close() override { App.window->Destroy(); }
    void Minimise() override { App.window->Minimise(); }
};

// A run asked for while another ran (the server changed meanwhile) starts once that one ended.
void StartQueuedUpdate() {
    if (!App.updateQueued || App.closeRequested) return;
    App.updateQueued = false;
    StartUpdateTask(false);
}

// Once a status check found the server down, the first sign that it is back (a status check or
// an update that succeeds) fetches news that failed meanwhile again.
void ServerAnswered() {
    if (!App.newsRetryDue) return;
    App.newsRetryDue = false;
    if (!App.news.loaded || App.news.offline) StartNewsTask();
}

// The end of every update run but a successful one: the flow goes to Failed, or to Paused when the
// player stopped it.
void UpdateEndedWithoutSuccess(bool stopped, TextPair message) {
    App.updateRunning.exchange(false);
    App.retryingAfterOutage = false;
    App.window->KillTimer(ProgressTimer);
    App.phase = stopped ? Phase::Paused : Phase::Failed;
    App.resultKind = stopped ? ResultKind::Paused : ResultKind::UpdateFailed;
    App.resultMessage = std::move(message);
    UpdateTaskbarProgress();
    if (App.closeRequested) App.window->Destroy();
    StartQueuedUpdate();
    Repaint();
}

void UpdateDone(bool repair, const UpdateResult& result) {
    App.updateRunning.exchange(false);
    App.retryingAfterOutage = false;
    App.window->KillTimer(ProgressTimer);
    if (result.outcome == UpdateOutcome::LauncherReplaced) {
        // The program file was replaced: the new launcher takes over, or nobody when closing.
        if (App.closeRequested) {
            App.window->Destroy();
        } else {
            RelaunchLauncher();
        }
        return;
    }
    App.phase = Phase::Ready;
    App.releaseInstalled = true;
    PrepareWineEarly();
    App.resultKind = ResultKindOfUpdate(result, repair, App.resultCount);
    App.resultSavedBytes = result.savedBytes;
    ServerAnswered();
    if (!result.clientHash.empty()) App.clientHash = result.clientHash;
    SaveServerAddress(App.ServerAddress());
    UpdateTaskbarProgress();
    if (App.closeRequested) {
        App.window->Destroy();
    } else if (App.updateQueued) {
        StartQueuedUpdate();
    } else if (App.playAfterUpdate) {
        App.playAfterUpdate = false;
        StartLaunchTask();
    }
    Repaint();
}

// `unreachable`: the server did not answer, so the run is tried again once it is back.
void UpdateFailed(TextPair message, bool unreachable) {
    App.playAfterUpdate = false;
    App.retryWhenServerBack = unreachable;
    UpdateEndedWithoutSuccess(false, std::move(message));
}

void StatusDone(const ServerStatus& status) {
    App.status = status;
    App.statusRunning.exchange(false);
    if (status.state == ServerState::Down) App.newsRetryDue = true;
    if (status.state == ServerState::Up) {
        ServerAnswered();
        // The run that failed because the server did not answer goes again, and says why. A run
        // the player stopped waits for the player.
        if (App.retryWhenServerBack && App.phase == Phase::Failed && !App.updateRunning.load() && !App.closeRequested) {
            StartUpdateTask(App.repairMode);
            App.retryingAfterOutage = App.updateRunning.load();
        }
    }
    Repaint();
}

void NewsDone(NewsFeed&& feed) {
    // The picture came decoded; the window keeps it, not the news record.
    Picture background = std::move(feed.background);
    // A failed fetch never replaces news that arrived earlier.
    if (feed.loaded || !App.news.loaded) App.news = std::move(feed);
    App.newsArrived = true;
    ShowBackground(std::move(background));
    Repaint();
}

// The game runs until a thread of its own has seen it end and posted MsgGameEnded.
void FollowGame(RunningGame game) {
    App.gameRunning = true;
    TextPair failure;
    const bool started = RunDetached(
        [game = std::move(game)]() mutable {
            PostResult(MsgGameEnded, 0, std::make_unique<GameEnd>(WatchGame(game)));
        },
        failure);
    // Without a thread nothing can tell when the game ends; the launcher does not wait for it.
    if (!started) App.gameRunning = false;
}

void LaunchDone(const LaunchResult& result) {
    App.launchRunning = false;
    if (App.launchWaitsForPrefix && !App.updateRunning.load()) App.window->KillTimer(ProgressTimer);
    App.launchWaitsForPrefix = false;
    if (result.stopped) {
        // The player changed their mind: nothing starts and nothing is reported.
        App.resultKind = ResultKind::None;
        Repaint();
        return;
    }
    MainLaunchWindow window;
    LaunchOutcome outcome =
        StartGameClient(result, App.launcherSettings, window);
    App.resultKind = ResultKindOfLaunch(outcome);
    if (!outcome.started) App.resultMessage = std::move(outcome.message);
    if (outcome.game) FollowGame(std::move(*outcome.game));
    Repaint();
}

void LaunchWaiting() {
    App.launchWaitsForPrefix = true;
    // The indeterminate bar moves while the prefix is prepared.
    App.window->StartTimer(ProgressTimer, ProgressTimerMs);
    Repaint();
}

void GameEnded(const GameEnd& end) {
    App.gameRunning = false;
    if (App.closeWhenGameEnds) {
        App.window->Destroy();
        return;
    }
    if (EndedEarly(end)) {
        App.resultKind = ResultKind::GameClosedEarly;
        App.resultCount = end.code;
    } else if (App.resultKind == ResultKind::GameRunning || App.resultKind == ResultKind::CloseGameFirst) {
        App.resultKind = ResultKind::None;
    }
    App.window->RestoreAndRaise();
    Repaint();
}

}  // namespace

// ---- Starters ------------------------------------------------------------------------------------

void StartLaunchTask() {
    if (App.launchRunning || App.updateRunning.load() || App.gameRunning) return;
    if (!App.releaseInstalled) {
        // A folder where no install ever finished holds part of a game at best.
        App.resultKind = ResultKind::LaunchFailed;
        App.resultMessage = {u"the game is not completely installed yet; finish the install first.",
                         u"game chưa được cài đặt đầy đủ; hãy cài đặt xong trước."};
        Repaint();
        return;
    }
    App.launchRunning = true;
    LaunchStopRequested.exchange(false);
    App.resultKind = ResultKind::None;
    TextPair failure;
    const bool started = RunDetached(
        [base = CurrentServiceBase(), settings = App.launcherSettings] {
            const auto waiting = [] {
                Window* window = App.window;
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
    if (App.statusRunning.load() || App.ServerAddress().empty()) return;
    App.statusRunning.exchange(true);
    const ServerState previousState = App.status.state;
    if (App.status.state == ServerState::NeverProbed) App.status.state = ServerState::Checking;
    auto request = std::make_unique<StatusRequest>(
        StatusRequest{App.ServerAddress(), App.gameSettings.serverPort, CurrentServiceBase()});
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
        App.status.state = previousState;
        App.statusRunning.exchange(false);
    }
}

void StartUpdateTask(bool repair) {
    if (App.updateRunning.load() || App.ServerAddress().empty()) return;
    if (App.gameRunning) {
        // The game has its files open: they change once it has ended.
        App.resultKind = ResultKind::CloseGameFirst;
        Repaint();
        return;
    }
    App.updateRunning.exchange(true);
    App.repairMode = repair;
    App.retryWhenServerBack = App.retryingAfterOutage = false;
    StopRequested.exchange(false);
    App.resultKind = ResultKind::None;
    App.phase = Phase::Updating;
    Progress.phase.exchange(ProgressPhase::Checking);
    Progress.totalBytes.exchange(0);
    Progress.doneBytes.exchange(0);
    auto request = std::make_unique<UpdateRequest>(
        UpdateRequest{CurrentServiceBase(), repair, App.selfUpdateAllowed,
                      static_cast<uint64_t>(App.launcherSettings.maxDownloadKBps) * 1024});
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
                Window* window = App.window;
                if (window) window->Post(MsgUpdateCancelled, 0, nullptr);
            } catch (const std::exception& error) {
                const auto* http = dynamic_cast<const HttpError*>(&error);
                PostResult(MsgUpdateFailed, http && http->unreachable ? 1 : 0,
                           std::make_unique<TextPair>(DescribeFailure(error)));
            }
        },
        failure);
    if (!started) {
        UpdateFailed(std::move(failure), false);
        return;
    }
    App.window->StartTimer(ProgressTimer, ProgressTimerMs);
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
    const RunnerChoice choice = ChooseRunner(App.launcherSettings, FindProgram);
    if (choice.runner) StartPrefixPreparation(*choice.runner, App.launcherSettings);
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
            UpdateFailed(std::move(*text), wParam != 0);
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
        if (App.launchRunning) LaunchWaiting();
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
