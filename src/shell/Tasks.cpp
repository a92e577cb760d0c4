#include "shell/Tasks.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "launch/Failure.h"
#include "launch/GameStart.h"
#include "launch/GameWatch.h"
#include "launch/PrefixSpace.h"
#include "launch/WinePrefix.h"
#include "platform/Desktop.h"
#include "platform/Process.h"
#include "launch/Ticket.h"
#include "platform/Window.h"
#include "screen/Frame.h"
#include "services/Errors.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/Attention.h"
#include "shell/Input.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "update/ReleaseCheck.h"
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
    LauncherSettings settings;  // for the runner whose prefix the first start makes
};

WideString CurrentServiceBase(const AppState& app) {
    return ServiceBaseUrl(app.ServerAddress(), app.launcherSettings);
}

// Runs `body` on a thread that is detached at once, counted in app.runningTasks until its end.
// When no thread can be made, `body` (and the copies it owns) is destroyed here and the system's
// reason comes back in `failure`.
template <typename Body>
bool RunDetached(AppState& app, Body&& body, TextPair& failure) {
    app.runningTasks.fetch_add(1);
    try {
        std::thread([&app, body = std::forward<Body>(body)]() mutable {
            body();
            // The thread's last touch of the state: its owner may free it once no task runs.
            app.runningTasks.fetch_sub(1);
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        app.runningTasks.fetch_sub(1);
        failure = DescribeFailure(error);
        return false;
    }
}

void Repaint(AppState& app) { app.window->Invalidate(); }

// ---- Results applied on the window's thread ------------------------------------------------------

// The window as a started game hides or minimises it.
class MainLaunchWindow final : public LaunchWindow {
public:
    explicit MainLaunchWindow(Window& window) : window_(window) {}
    void Hide() override { window_.Hide(); }
    void Minimise() override { window_.Minimise(); }

private:
    Window& window_;
};

// A run asked for while another ran (the server changed meanwhile) starts once that one ended.
void StartQueuedUpdate(AppState& app) {
    if (!app.updateQueued || app.closeRequested) return;
    app.updateQueued = false;
    StartUpdateTask(app, false);
}

// Once a status check found the server down, the first sign that it is back (a status check or
// an update that succeeds) fetches news that failed meanwhile again.
void ServerAnswered(AppState& app) {
    if (!app.newsRetryDue) return;
    app.newsRetryDue = false;
    if (!app.news.loaded || app.news.offline) StartNewsTask(app);
}

// The end of every update run but a successful one: the flow goes to Failed, or to Paused when the
// player stopped it.
void UpdateEndedWithoutSuccess(AppState& app, bool stopped, TextPair message) {
    app.updateRunning.exchange(false);
    app.retryingAfterOutage = false;
    app.updatingBeforePlay = false;
    app.window->StopTimer(ProgressTimer);
    app.phase = stopped ? Phase::Paused : Phase::Failed;
    // The bar stays where the run stopped, as the status line's amounts say.
    if (stopped) app.pausedShare = static_cast<float>(StepPercent(StepOf(ReadProgressCounters()))) / 100;
    app.resultKind = stopped ? ResultKind::Paused : ResultKind::UpdateFailed;
    app.resultMessage = std::move(message);
    UpdateTaskbarProgress(app);
    if (app.closeRequested) app.window->Destroy();
    if (!stopped && !app.closeRequested && !app.updateQueued) CallPlayerBack(app, true);
    StartQueuedUpdate(app);
    Repaint(app);
}

}  // namespace

void UpdateDone(AppState& app, bool repair, const UpdateResult& result) {
    app.updateRunning.exchange(false);
    app.retryingAfterOutage = false;
    app.updatingBeforePlay = false;
    app.window->StopTimer(ProgressTimer);
    if (result.outcome == UpdateOutcome::LauncherReplaced) {
        // The program file was replaced: the new launcher takes over, or nobody when closing.
        if (app.closeRequested) {
            app.window->Destroy();
        } else {
            RelaunchLauncher(app);
        }
        return;
    }
    app.phase = Phase::Ready;
    app.releaseInstalled = true;
    // The run installed what the server offers now.
    app.newReleaseOut = false;
    PrepareWineEarly(app);
    app.resultKind = ResultKindOfUpdate(result, repair, app.resultCount);
    app.resultSavedBytes = result.savedBytes;
    ServerAnswered(app);
    if (!result.clientHash.empty()) app.clientHash = result.clientHash;
    SaveServerAddress(app.ServerAddress());
    UpdateTaskbarProgress(app);
    if (app.closeRequested) {
        app.window->Destroy();
    } else if (app.updateQueued) {
        StartQueuedUpdate(app);
    } else if (app.playAfterUpdate) {
        app.playAfterUpdate = false;
        app.playUnchecked = false;
        StartLaunchTask(app);
    } else {
        CallPlayerBack(app, false);
    }
    Repaint(app);
}

void UpdateFailed(AppState& app, TextPair message, bool unreachable) {
    app.playAfterUpdate = false;
    app.retryWhenServerBack = unreachable;
    if (unreachable && !app.closeRequested) {
        // The panel's last answer may be from before the server went: it shows checking, not
        // old figures, until a check says how things stand now.
        if (app.status.state == ServerState::Up) app.status = ServerStatus{.state = ServerState::Checking};
        StartStatusTask(app);
    }
    UpdateEndedWithoutSuccess(app, false, std::move(message));
}

// After a stop, a later successful run still starts the game when --play asked for it.
void UpdateCancelled(AppState& app) { UpdateEndedWithoutSuccess(app, true, {}); }

void StatusDone(AppState& app, const ServerStatus& status) {
    app.status = status;
    app.statusRunning.exchange(false);
    if (status.state == ServerState::Down) app.newsRetryDue = true;
    // The service is back only once it answers a request: a host that takes connections and
    // then holds every request never is.
    if (!status.serviceAnswered) {
        app.serviceSeenAway = true;
    } else if (status.state == ServerState::Up) {
        ServerAnswered(app);
        // The run that failed because the server did not answer goes again, and says why, once
        // the service was seen away and answers again; a run that fails so again waits for the
        // next return. A run the player stopped waits for the player.
        if (app.retryWhenServerBack && app.serviceSeenAway && app.phase == Phase::Failed &&
            !app.updateRunning.load() && !app.closeRequested) {
            app.serviceSeenAway = false;
            StartUpdateTask(app, app.repairMode);
            app.retryingAfterOutage = app.updateRunning.load();
        }
    }
    Repaint(app);
}

void NewsDone(AppState& app, NewsFeed&& feed) {
    // The picture came decoded; the window keeps it, not the news record.
    Picture background = std::move(feed.background);
    // A failed fetch never replaces news that arrived earlier.
    if (feed.loaded || !app.news.loaded) app.news = std::move(feed);
    app.newsArrived = true;
    ShowBackground(app, std::move(background));
    Repaint(app);
}

namespace {

void GameEnded(AppState& app, const GameEnd& end);

// With close-on-play the hidden launcher ends once the game is up.
void GameShown(AppState& app) {
    if (app.closeWhenGameShows) app.window->Destroy();
}

// The game runs until a thread of its own has seen it end and posted its end; with close-on-play
// it also posts when the game is up.
void FollowGame(AppState& app, RunningGame game) {
    app.gameRunning = true;
    app.closeWhenGameShows = game.settings.closeOnPlay;
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, game = std::move(game)]() mutable {
            const auto shown = [&app] { PostToWindow(app, Report::GameShown, GameShown); };
            const GameEnd end = WatchGame(game, game.settings.closeOnPlay ? shown : std::function<void()>());
            PostToWindow(app, Report::GameEnded, [end](AppState& state) { GameEnded(state, end); });
        },
        failure);
    // Without a thread nothing can tell when the game ends or is up; the launcher does not wait.
    if (!started) {
        app.gameRunning = false;
        if (app.closeWhenGameShows) app.window->Destroy();
    }
}

void LaunchDone(AppState& app, const LaunchResult& result) {
    app.launchRunning = false;
    if (app.launchWaitsForPrefix && !app.updateRunning.load()) app.window->StopTimer(ProgressTimer);
    app.launchWaitsForPrefix = false;
    if (result.stopped) {
        // The player changed their mind: nothing starts and nothing is reported.
        app.resultKind = ResultKind::None;
        Repaint(app);
        return;
    }
    MainLaunchWindow window(*app.window);
    LaunchOutcome outcome = StartGameClient(result, app.launcherSettings, window);
    app.resultKind = ResultKindOfLaunch(outcome);
    app.prefixFailed = result.prefixFailed;
    if (!outcome.started) app.resultMessage = std::move(outcome.message);
    if (outcome.game) FollowGame(app, std::move(*outcome.game));
    Repaint(app);
}

void LaunchWaiting(AppState& app) {
    app.launchWaitsForPrefix = true;
    // The indeterminate bar moves while the prefix is prepared.
    app.window->StartTimer(ProgressTimer, ProgressTimerMs);
    Repaint(app);
}

void GameEnded(AppState& app, const GameEnd& end) {
    app.gameRunning = false;
    if (app.closeWhenGameEnds) {
        app.window->Destroy();
        return;
    }
    // A game that ended before it was up failed whenever it exits with a code: the player, who
    // saw nothing of it, gets the launcher back with the reason.
    const bool beforeShown = app.closeWhenGameShows;
    app.closeWhenGameShows = false;
    if (EndedEarly(end) || (beforeShown && end.code != 0)) {
        app.resultKind = ResultKind::GameClosedEarly;
        app.resultCount = end.code;
    } else if (beforeShown || app.resultKind == ResultKind::GameRunning ||
               app.resultKind == ResultKind::CloseGameFirst) {
        app.resultKind = ResultKind::GameEnded;
    }
    app.window->RestoreAndRaise();
    Repaint(app);
}

}  // namespace

bool PostToWindow(AppState& app, TaskReport report, std::function<void(AppState&)> apply) {
    Window* window = app.window;
    if (!window) return false;
    return window->Post(
        WindowPost{[&app, apply = std::move(apply)] { apply(app); }, report.name, report.endsTask});
}

// ---- Starters ------------------------------------------------------------------------------------

void StartLaunchTask(AppState& app) {
    if (app.launchRunning || app.updateRunning.load() || app.gameRunning) return;
    if (!app.releaseInstalled) {
        // A folder where no install ever finished holds part of a game at best.
        app.resultKind = ResultKind::LaunchFailed;
        app.resultMessage = {u"the game is not completely installed yet; finish the install first.",
                             u"game chưa được cài đặt đầy đủ; hãy cài đặt xong trước."};
        Repaint(app);
        return;
    }
    app.launchRunning = true;
    LaunchStopRequested.exchange(false);
    app.resultKind = ResultKind::None;
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, base = CurrentServiceBase(app), settings = app.launcherSettings] {
            const auto waiting = [&app] {
                PostToWindow(app, Report::LaunchWaiting, [](AppState& state) {
                    if (state.launchRunning) LaunchWaiting(state);
                });
            };
            PostToWindow(app, Report::LaunchDone,
                         [result = PrepareLaunch(base, settings, waiting)](AppState& state) {
                             LaunchDone(state, result);
                         });
        },
        failure);
    if (!started) {
        LaunchResult result;
        result.ok = false;
        result.message = std::move(failure);
        LaunchDone(app, result);
        return;
    }
    Repaint(app);
}

void StartNewsTask(AppState& app) {
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, base = CurrentServiceBase(app)] {
            // Shared, as a std::function copies what it holds and a feed may be large.
            auto feed = std::make_shared<NewsFeed>();
            try {
                *feed = FetchNews(base);
                // Decoded here, off the window's thread. A cached picture that cannot be shown
                // gives way to the built-in one, as a picture that fails to decode does.
                if (!DecodeBackground(*feed)) feed->background = BuiltinBackground();
            } catch (const std::exception&) {
                *feed = NewsFeed{};
            }
            PostToWindow(app, Report::NewsDone,
                         [feed](AppState& state) { NewsDone(state, std::move(*feed)); });
        },
        failure);
    // Without a thread the news stays as it is, as after a failed fetch.
    if (!started) NewsDone(app, NewsFeed{});
}

void StartStatusTask(AppState& app) {
    if (app.statusRunning.load() || app.ServerAddress().empty()) return;
    app.statusRunning.exchange(true);
    const ServerState previousState = app.status.state;
    if (app.status.state == ServerState::NeverProbed) app.status.state = ServerState::Checking;
    auto request = std::make_unique<StatusRequest>(
        StatusRequest{app.ServerAddress(), app.gameSettings.serverPort, CurrentServiceBase(app)});
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, request = std::move(request)] {
            ServerStatus status;
            try {
                status = QueryServerStatus(request->address, request->port, request->base);
            } catch (const std::exception&) {
                status = ServerStatus{};
            }
            PostToWindow(app, Report::StatusDone, [status](AppState& state) { StatusDone(state, status); });
        },
        failure);
    if (!started) {
        // Nothing was asked, so nothing is known yet; timer 2 tries again.
        app.status.state = previousState;
        app.statusRunning.exchange(false);
    }
}

void StartUpdateTask(AppState& app, bool repair) {
    if (app.updateRunning.load() || app.ServerAddress().empty()) return;
    if (app.gameRunning) {
        // The game has its files open: they change once it has ended.
        app.resultKind = ResultKind::CloseGameFirst;
        Repaint(app);
        return;
    }
    app.updateRunning.exchange(true);
    app.repairMode = repair;
    app.retryWhenServerBack = app.retryingAfterOutage = false;
    StopRequested.exchange(false);
    app.resultKind = ResultKind::None;
    app.phase = Phase::Updating;
    Progress.phase.exchange(ProgressPhase::Checking);
    Progress.totalBytes.exchange(0);
    Progress.doneBytes.exchange(0);
    auto request = std::make_unique<UpdateRequest>(
        UpdateRequest{CurrentServiceBase(app), repair, app.selfUpdateAllowed,
                      static_cast<uint64_t>(app.launcherSettings.maxDownloadKBps) * 1024, app.launcherSettings});
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, request = std::move(request)] {
            try {
                const UpdateResult result =
                    UpdateRun(request->base, {.repair = request->repair,
                                              .selfUpdate = request->selfUpdate,
                                              .firstStartBytes =
                                                  [&request] { return PrefixBytesToCome(request->settings); },
                                              .maxBytesPerSecond = request->maxBytesPerSecond});
                PostToWindow(app, Report::UpdateDone, [repair = request->repair, result](AppState& state) {
                    UpdateDone(state, repair, result);
                });
            } catch (const Cancelled&) {
                PostToWindow(app, Report::UpdateCancelled, UpdateCancelled);
            } catch (const std::exception& error) {
                const auto* http = dynamic_cast<const HttpError*>(&error);
                PostToWindow(app, Report::UpdateFailed,
                             [message = DescribeFailure(error), unreachable = http && http->unreachable](
                                 AppState& state) { UpdateFailed(state, message, unreachable); });
            }
        },
        failure);
    if (!started) {
        UpdateFailed(app, std::move(failure), false);
        return;
    }
    app.window->StartTimer(ProgressTimer, ProgressTimerMs);
    Repaint(app);
}

namespace {

// What a check for a new release found (nothing: it could not be made), on the window's thread.
// A PLAY waiting for it updates first when there is a new release, and otherwise starts the
// installed game, saying so when the check failed.
void ReleaseCheckDone(AppState& app, std::optional<ReleaseNews> news) {
    app.releaseCheckRunning = false;
    const bool play = std::exchange(app.releaseCheckPlays, false);
    if (news == ReleaseNews::New) app.newReleaseOut = true;
    if (news == ReleaseNews::Same) app.newReleaseOut = false;
    if (play && !app.closeRequested) {
        if (news == ReleaseNews::New) {
            app.playAfterUpdate = true;
            StartUpdateTask(app, false);
            app.updatingBeforePlay = app.updateRunning.load();
        } else {
            StartLaunchTask(app);
            app.playUnchecked = !news && app.launchRunning;
        }
    }
    Repaint(app);
}

}  // namespace

void StartReleaseCheck(AppState& app, bool play) {
    if (app.ServerAddress().empty() || app.updateRunning.load() || app.launchRunning || app.gameRunning) return;
    if (play) app.releaseCheckPlays = true;
    // A PLAY during an idle check waits for that check's answer.
    if (app.releaseCheckRunning) {
        Repaint(app);
        return;
    }
    app.releaseCheckRunning = true;
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, base = CurrentServiceBase(app)] {
            std::optional<ReleaseNews> news;
            try {
                news = CheckForNewRelease(base);
            } catch (const std::exception&) {
                // Not answered, no timestamp, or one that is stale: the installed game stands.
            }
            PostToWindow(app, Report::ReleaseChecked, [news](AppState& state) { ReleaseCheckDone(state, news); });
        },
        failure);
    if (!started) {
        ReleaseCheckDone(app, std::nullopt);
        return;
    }
    Repaint(app);
}

void PrepareWineEarly(AppState& app) {
    // The folder is looked at no more often than this; a prefix once found ready stays so.
    constexpr int64_t LookEveryMs = 500;
    const int64_t now = MonotonicMilliseconds();
    if (now - app.lastWineLookMs < LookEveryMs) return;
    app.lastWineLookMs = now;
    ProgramKind kind = ProgramKind::Other;
    if (ReadProgramKind(GameFolder / "Main.exe", kind) != 0 || kind != ProgramKind::Windows) return;
    if (PrefixReady() || PrefixPreparing()) return;
    // Without a runner the launch says what to install; nothing is prepared before.
    const RunnerChoice choice = ChooseRunner(app.launcherSettings, FindProgram);
    if (choice.runner) StartPrefixPreparation(*choice.runner, app.launcherSettings);
}

void StartOpenTask(AppState& app, const std::string& argument, ResultKind cannotOpen) {
    // How long a failing opener takes at most: past this it has handed the argument on.
    constexpr int VerdictMs = 5000;
    const long pid = StartDesktopOpen(argument);
    // Said at once, also when the keys pressed the link and no hover change repaints the window.
    const auto tell = [cannotOpen](AppState& state, int32_t code) {
        state.resultKind = cannotOpen;
        state.resultCount = code;
        Repaint(state);
    };
    if (pid < 0) return tell(app, OpenerMissing);
    TextPair failure;
    const bool started = RunDetached(
        app,
        [&app, pid, tell] {
            const int code = AwaitDesktopOpen(pid, VerdictMs);
            if (code == 0) return;
            PostToWindow(app, Report::OpenFailed, [tell, code](AppState& state) {
                // A run or a start that began meanwhile speaks for itself.
                if (!state.updateRunning.load() && !state.launchRunning) tell(state, code);
            });
        },
        failure);
    // Without a thread nobody hears how it went; it is reaped all the same.
    if (!started) AwaitDesktopOpen(pid, 0);
}

}  // namespace launcher
