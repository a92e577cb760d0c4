#include "launch/WinePrefix.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "launch/GameLog.h"
#include "launch/PrefixSpace.h"
#include "platform/Process.h"
#include "services/GameFolder.h"
#include "services/News.h"
#include "services/SmallFiles.h"

namespace launcher {

namespace {

// The marker, beneath the game folder.
Path ReadyMarker() { return Path(StateFolderName) / "wine.ready"; }

// How often the preparation looks at its child and at a stop, in milliseconds.
constexpr int TickMs = 100;
// How long the processes of a stopped preparation get to end before they are killed.
constexpr int StopGraceMs = 2000;
// How long ending the prefix's processes after wineboot may take (under a second, as a rule).
constexpr int64_t ServerEndLimitMs = 30000;
// How many of the runner's last lines a failure shows.
constexpr int FailureLines = 3;

// The one preparation of the process: whether it runs, whether it was asked to stop, how the last
// one ended. Guarded by `mutex`; `changed` tells waiters that `running` fell.
struct Preparation {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool stop = false;
    PrefixOutcome last;
} State;

// The window offers the log beside the text, so the text ends with the reason.
TextPair Failure(const std::string& reason) {
    const WideString text = ToWide(reason);
    return {u"Wine could not prepare the game's prefix: " + text + u".",
            u"Wine không chuẩn bị được môi trường cho game: " + text + u"."};
}

// Ends what a stopped preparation left: the runner's session, then every process of the prefix
// (wineserver and the Windows services it started live in a session of their own).
void EndPreparation(long pid, const Runner& runner, const LauncherSettings& settings) {
    if (pid > 0) EndChildSession(pid, StopGraceMs);
    const int64_t since = MonotonicMilliseconds();
    RunWineServer(runner, settings, WineServerCall::End,
                  [&] { return MonotonicMilliseconds() - since < StopGraceMs; });
}

// True once `stop` was asked for.
bool StopAsked() {
    std::lock_guard lock(State.mutex);
    return State.stop;
}

// wineboot leaves the prefix's wineserver, and the Windows services and desktop it started,
// running after it has ended; they run without a display, as it was given none. A game started
// among them would get no display either: Wine makes its windows with no driver
// ("nodrv_CreateWindow") and none shows. So they are ended once wineboot has ended well, and the
// first game starts a wineserver of its own with the display, as every later one does. Ending
// them is what the wineserver itself does a few seconds after its last program (it asks its
// services to end, waits 2 s and kills them) and it saves the registry as it exits, which
// "wineserver -k" waits for; waiting for it instead ("-w") would add those 5 s to a first PLAY
// that waits for the preparation. Nothing else runs in this prefix: the folder's lock keeps every
// other launcher out, and no game starts before the prefix is ready. A stop waits for this too,
// since it takes under a second and leaves the prefix whole. False when they could not be ended.
bool EndPrefixProcesses(const Runner& runner, const LauncherSettings& settings) {
    if (runner.kind != RunnerKind::Wine) return true;  // umu waits for the prefix's wineserver itself
    // Without a wineserver beside wine or on PATH there is nothing to end them with.
    if (WineServerOf(runner, FindProgram).empty()) return true;
    const int64_t since = MonotonicMilliseconds();
    return RunWineServer(runner, settings, WineServerCall::End,
                         [&] { return MonotonicMilliseconds() - since < ServerEndLimitMs; });
}

// The preparation itself, on its own thread.
PrefixOutcome Prepare(const Runner& runner, const LauncherSettings& settings) {
    PrefixOutcome outcome;
    File log = StartRunLog(PrefixLogPath());
    OutputPipe pipe;
    std::vector<std::string> arguments{runner.program.string()};
    if (runner.kind == RunnerKind::Umu) {
        arguments.emplace_back("");
    } else {
        arguments.insert(arguments.end(), {"wineboot", "--init"});
    }
    int error = pipe.IsOpen() ? 0 : EMFILE;
    const long pid = error ? -1
                           : StartChild({.arguments = arguments,
                                         .environment = RunnerEnvironment(runner, settings, ProcessEnvironment(), true),
                                         .folder = GameFolder,
                                         .output = pipe.WriteEnd()},
                                        error);
    pipe.CloseWriteEnd();
    if (pid < 0) {
        outcome.failure = Failure(runner.program.string() + ": " + std::generic_category().message(error));
        return outcome;
    }
    int code = -1;
    bool ended = false;
    bool stopped = false;
    // The copy ends with the runner: Wine's own services may keep the pipe open for seconds after.
    CopyOutput(pipe, log, TickMs, [&] {
        ended = AwaitChild(pid, 0, code);
        stopped = StopAsked();
        return !ended && !stopped;
    });
    if (!ended && !stopped) ended = AwaitChild(pid, -1, code);
    if (stopped && !ended) {
        EndPreparation(pid, runner, settings);
        outcome.stopped = true;
        return outcome;
    }
    log.Close();
    // A disk that filled up is what most failures of a first preparation come to; said plainly.
    if (code != 0) {
        // Less free than a full disk's last scraps counts too, when the measure fell short.
        constexpr int64_t FullDisk = int64_t{64} << 20;
        const int64_t needed = std::max(PrefixBytesToCome(runner, settings), FullDisk);
        const int64_t available = FreeDiskSpace(GameFolder);
        if (available >= 0 && available < needed) {
            outcome.failure = NoRoomForPrefixText(needed, available);
            return outcome;
        }
    }
    if (code != 0) {
        std::string lines = LastLines(PrefixLogPath(), FailureLines);
        for (char& c : lines) c = c == '\n' ? ' ' : c;
        outcome.failure = Failure("code " + std::to_string(code) + (lines.empty() ? "" : ", " + lines));
        return outcome;
    }
    if (!EndPrefixProcesses(runner, settings)) {
        outcome.failure = Failure("its wineserver did not end");
        return outcome;
    }
    if (!WriteFileAtomicBeneath(GameFolder, ReadyMarker(), runner.program.string() + "\n")) {
        outcome.failure = Failure((GameFolder / ReadyMarker()).string() + " could not be written");
        return outcome;
    }
    // A stop that came meanwhile still starts nothing; the next PLAY finds the prefix ready.
    outcome.stopped = StopAsked();
    outcome.ready = !outcome.stopped;
    return outcome;
}

// Starts the thread; the caller holds the lock and has checked that none runs.
void StartLocked(const Runner& runner, const LauncherSettings& settings) {
    State.running = true;
    State.stop = false;
    try {
        std::thread([runner, settings] {
            PrefixOutcome outcome = Prepare(runner, settings);
            if (outcome.ready) KeepPreparedPrefixSize(runner);
            std::lock_guard lock(State.mutex);
            State.last = std::move(outcome);
            State.running = false;
            State.changed.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        State.running = false;
        State.last = PrefixOutcome{.failure = Failure(error.what())};
    }
}

}  // namespace

bool PrefixReady() { return PathExists(GameFolder / ReadyMarker()); }

bool PrefixPreparing() {
    std::lock_guard lock(State.mutex);
    return State.running;
}

void StartPrefixPreparation(const Runner& runner, const LauncherSettings& settings) {
    std::lock_guard lock(State.mutex);
    if (State.running || PrefixReady()) return;
    StartLocked(runner, settings);
}

PrefixOutcome AwaitPrefix(const Runner& runner, const LauncherSettings& settings,
                          const std::atomic<bool>& stop) {
    std::unique_lock lock(State.mutex);
    if (!State.running) {
        if (PrefixReady()) return PrefixOutcome{.ready = true, .stopped = false, .failure = {}};
        StartLocked(runner, settings);
    }
    while (State.running) {
        if (stop.load()) State.stop = true;
        State.changed.wait_for(lock, std::chrono::milliseconds(TickMs));
    }
    PrefixOutcome outcome = State.last;
    if (stop.load() && !outcome.ready) outcome.stopped = true;
    return outcome;
}

}  // namespace launcher
