#include "launch/GameWatch.h"

#include "launch/GameLog.h"
#include "services/GameFolder.h"

namespace launcher {

namespace {

// How often the watch looks at the client while its output is quiet, in milliseconds.
constexpr int TickMs = 100;

// Waits until the prefix's wineserver has ended; it ends a few seconds after the last Windows
// process of the prefix.
void AwaitWineServer(const RunningGame& game) {
    const Path server = WineServerOf(*game.runner, FindProgram);
    if (server.empty()) return;
    int error = 0;
    const long pid = StartChild({.arguments = {server.string(), "-w"},
                                 .environment = RunnerEnvironment(*game.runner, game.settings, ProcessEnvironment(), false),
                                 .folder = GameFolder},
                                error);
    int code = 0;
    if (pid > 0) AwaitChild(pid, -1, code);
}

}  // namespace

GameEnd WatchGame(RunningGame& game) {
    GameEnd end;
    bool exited = false;
    const auto look = [&] {
        if (!exited && AwaitChild(game.pid, 0, end.code)) {
            exited = true;
            end.ranMs = MonotonicMilliseconds() - game.startedMs;
        }
        return true;
    };
    if (game.output) CopyOutput(*game.output, game.log, TickMs, look);
    if (!exited) {
        AwaitChild(game.pid, -1, end.code);
        end.ranMs = MonotonicMilliseconds() - game.startedMs;
    }
    game.log.Close();
    if (game.runner && game.runner->kind == RunnerKind::Wine) AwaitWineServer(game);
    return end;
}

bool EndedEarly(const GameEnd& end) { return end.code != 0 && end.ranMs < EarlyExitMs; }

}  // namespace launcher
