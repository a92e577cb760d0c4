#include "launch/GameWatch.h"

#include "launch/GameLog.h"
#include "platform/ShownWindows.h"
#include "services/GameFolder.h"

namespace launcher {

namespace {

// How often the watch looks at the client and the display while its output is quiet, in
// milliseconds.
constexpr int TickMs = 100;

// The wait for the game's first window, looked at on every tick until it is settled.
class FirstWindow {
public:
    FirstWindow(const RunningGame& game, const std::function<void()>& shown) : game_(game), shown_(shown) {}

    void Look() {
        if (!shown_ || settled_) return;
        if (MonotonicMilliseconds() - game_.startedMs >= FirstWindowLimitMs || GameShowsWindow()) {
            settled_ = true;
            shown_();
        }
    }

    // The client failed before it was up: no window is waited for any more.
    void GiveUp() { settled_ = true; }

private:
    bool GameShowsWindow() {
        // Connected at the first look, on the watch's own thread.
        if (!display_) display_.emplace();
        for (const long owner : display_->OwnerProcesses()) {
            if (ProcessStartedBy(owner, game_.pid)) return true;
        }
        return false;
    }

    const RunningGame& game_;
    const std::function<void()>& shown_;
    std::optional<ShownWindows> display_;
    bool settled_ = false;
};

}  // namespace

GameEnd WatchGame(RunningGame& game, const std::function<void()>& shown) {
    GameEnd end;
    bool exited = false;
    FirstWindow first(game, shown);
    const auto exitedNow = [&](int timeoutMs) {
        if (exited || !AwaitChild(game.pid, timeoutMs, end.code)) return;
        exited = true;
        end.ranMs = MonotonicMilliseconds() - game.startedMs;
        if (end.code != 0) first.GiveUp();
    };
    const auto look = [&] {
        exitedNow(0);
        first.Look();
        return true;
    };
    if (game.output) CopyOutput(*game.output, game.log, TickMs, look);
    while (!exited) {
        exitedNow(TickMs);
        first.Look();
    }
    game.log.Close();
    if (game.runner && game.runner->kind == RunnerKind::Wine) {
        // The prefix's wineserver ends a few seconds after its last Windows process.
        RunWineServer(*game.runner, game.settings, WineServerCall::AwaitEnd, look);
    }
    return end;
}

bool EndedEarly(const GameEnd& end) { return end.code != 0 && end.ranMs < EarlyExitMs; }

}  // namespace launcher
