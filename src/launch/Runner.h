// The compatibility runner a Windows game client starts through, and the one Wine prefix of the
// game folder it runs in.
//
// Which runner, first match:
//   Runner= of launcher.ini      a path, or a command name looked up on PATH; one named
//                                "umu-run" is taken as umu (Proton outside Steam)
//   umu-run on PATH              with PROTONPATH from Proton= of launcher.ini when set
//   wine on PATH
//   none                         the launch fails with a text naming what to install
//
// The prefix is "<game folder>/.launcher/wine": it goes with the game folder (moved, copied or
// deleted with it), is found without any environment, is guarded by the folder's lock, and is
// never the player's ~/.wine. No index may list a path under ".launcher", so updates, repairs and
// withdrawn files never touch it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "services/LauncherSettings.h"
#include "services/Text.h"

namespace launcher {

enum class RunnerKind {
    Wine,  // wine or a program that behaves like it: "runner program.exe", WINEPREFIX
    Umu,   // umu-run: also GAMEID and PROTONPATH; it waits for the prefix's wineserver itself
};

struct Runner {
    RunnerKind kind = RunnerKind::Wine;
    Path program;  // the runner's program, found
};

// A runner, or the text that says what is missing (after "Cannot start the game: ").
struct RunnerChoice {
    std::optional<Runner> runner;
    TextPair missing;
};

// Chooses as the table above says; `find` looks a program up as FindProgram does.
RunnerChoice ChooseRunner(const LauncherSettings& settings,
                          const std::function<Path(const std::string&)>& find);

// The game folder's Wine prefix.
Path WinePrefixFolder();

// The game's environment for the runner: `environment` with WINEPREFIX (and for umu GAMEID and
// PROTONPATH) set to this game's, replacing any inherited value, and WINEDEBUG (no "fixme"
// messages) and WINEDLLOVERRIDES (no menu entries in the player's desktop) added unless the
// player set them. `preparing` also keeps the prefix's first set-up from asking to install
// Mono and Gecko, which a game client does not need, and gives wineboot no display, so that its
// progress window never shows over the launcher.
std::vector<std::string> RunnerEnvironment(const Runner& runner, const LauncherSettings& settings,
                                           std::vector<std::string> environment, bool preparing);

// The wineserver of a Wine runner's installation: beside its program, else on PATH (through
// `find`); empty when there is none or the runner is umu.
Path WineServerOf(const Runner& runner, const std::function<Path(const std::string&)>& find);

// What RunWineServer asks of the game folder's prefix.
enum class WineServerCall {
    AwaitEnd,  // wait until the prefix's wineserver has ended ("wineserver -w")
    End,       // end it and every process of the prefix ("wineserver -k")
};

// Runs the prefix's wineserver (WineServerOf, found on PATH) for `call` and waits for it, asking
// `keepWaiting` every 100 ms; when that says false, the call itself is ended. True once the call
// ran to its end; false without a wineserver (umu, or none installed), when it could not be
// started, or when the wait was given up.
bool RunWineServer(const Runner& runner, const LauncherSettings& settings, WineServerCall call,
                   const std::function<bool()>& keepWaiting);

}  // namespace launcher
