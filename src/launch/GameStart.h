// Turning a click on the main button into a running game client: the preparation on the launch
// task's thread, then the start of "Main.exe" on the window thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launch/GameWatch.h"
#include "launch/Runner.h"
#include "platform/Utf.h"
#include "services/LauncherSettings.h"
#include "services/Text.h"

namespace launcher {

// What the launch task hands to the window thread.
struct LaunchResult {
    bool ok = true;       // the preparation succeeded
    bool stopped = false; // the player stopped it; nothing is reported
    TextPair message;     // when not ok: the failure text for "Cannot start the game: "
    std::vector<std::pair<WideString, WideString>> environment;  // for the game, in order
    std::optional<Runner> runner;  // the runner of a Windows client, its prefix ready
    bool prefixFailed = false;     // not ok as Wine's prefix could not be prepared: its log tells why
};

// Fingerprint, device id and ticket (asked of `serviceBase`, the address the game was updated
// from), turned into ZE_LAUNCH_TICKET (when there is a ticket), ZE_DEVICE_ID (when there is a
// device id) and ZE_BUILD_HASH. For a Windows client also the runner (`ok` false with the text
// of what to install when there is none) and its prefix: when that is not ready yet, `waiting`
// is called and the preparation awaited; LaunchStopRequested ends the wait and the preparation.
// Never throws: a failure gives `ok` false with its DescribeFailure text and no variables.
LaunchResult PrepareLaunch(WideView serviceBase, const LauncherSettings& settings,
                           const std::function<void()>& waiting = [] {});

// The game's environment: the `inherited` "name=value" strings in their order, without those
// whose name, in any letter case, is one of the result's names or of the three launch variables,
// then the result's variables in UTF-8. So an inherited variable of the same name is replaced,
// never doubled, and one the launch does not give is not passed on.
std::vector<std::string> BuildEnvironmentBlock(const std::vector<std::string>& inherited,
                                               const LaunchResult& result);

// The launcher window as a started game affects it; the shell implements it.
class LaunchWindow {
public:
    virtual ~LaunchWindow() = default;
    virtual void Hide() = 0;
    virtual void Minimise() = 0;
};

// How StartGameClient ended, for the status line to report.
struct LaunchOutcome {
    bool started = false;  // the game client runs
    TextPair message;      // when not started: what follows "Cannot start the game: "
    WideString program;    // after a start: the game client, preceded by its runner if any
    // After a start: the game to follow with WatchGame.
    std::optional<RunningGame> game;
};

// Starts GameFolder/Main.exe from GameFolder with the launcher's environment merged with the
// result's. By its contents: a native program runs directly; a Windows program through the
// result's runner (chosen now when it has none) in the game folder's prefix. Its output goes to
// GameLogPath(). After a start the game is handed back to be followed and the window is hidden
// (the settings' closeOnPlay: the launcher ends once the game is up, so the output goes to the
// log directly, where it outlives the launcher) or minimised; a failed start leaves the window
// alone and reports the program path and the system's reason in brackets.
LaunchOutcome StartGameClient(const LaunchResult& result, const LauncherSettings& settings,
                              LaunchWindow& window);

}  // namespace launcher
