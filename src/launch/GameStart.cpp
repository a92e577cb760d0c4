#include "launch/GameStart.h"

#include <exception>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/Ascii.h"
#include "launch/Failure.h"
#include "launch/Fingerprint.h"
#include "launch/GameLog.h"
#include "launch/Ticket.h"
#include "launch/WinePrefix.h"
#include "platform/Process.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/LauncherSettings.h"
#include "services/Text.h"

namespace launcher {

namespace {

// The variables a launch gives the game.
constexpr std::string_view LaunchVariables[] = {"ZE_LAUNCH_TICKET", "ZE_DEVICE_ID",
                                                "ZE_BUILD_HASH"};

// True when `variable` is "name=..." for `name` in any letter case.
bool Names(std::string_view variable, std::string_view name) {
    return variable.size() > name.size() && variable[name.size()] == '=' &&
           EqualsIgnoringAsciiCase(variable.substr(0, name.size()), name);
}

// A Windows client's runner and prepared prefix, into `result`; false when the launch cannot go on.
bool PrepareRunner(LaunchResult& result, const LauncherSettings& settings,
                   const std::function<void()>& waiting) {
    ProgramKind kind = ProgramKind::Other;
    // A client that cannot be read fails when it is started, with the system's reason.
    if (ReadProgramKind(GameFolder / "Main.exe", kind) != 0 || kind != ProgramKind::Windows) return true;
    RunnerChoice choice = ChooseRunner(settings, FindProgram);
    if (!choice.runner) {
        result.ok = false;
        result.message = std::move(choice.missing);
        return false;
    }
    result.runner = choice.runner;
    if (PrefixReady()) return true;
    waiting();
    const PrefixOutcome prefix = AwaitPrefix(*result.runner, settings, LaunchStopRequested);
    if (prefix.ready) return true;
    result.ok = false;
    result.stopped = prefix.stopped;
    result.prefixFailed = !prefix.stopped;
    result.message = prefix.failure;
    return false;
}

// The command line the log begins with, so that a player can run the game by hand the same way.
std::string CommandLineOf(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::string line = "$";
    for (const std::string& variable : environment) {
        if (variable.starts_with("WINE") || variable.starts_with("GAMEID=") || variable.starts_with("PROTONPATH=")) {
            line += " " + variable;
        }
    }
    for (const std::string& argument : arguments) line += " '" + argument + "'";
    return line + "\n";
}

}  // namespace

LaunchResult PrepareLaunch(WideView serviceBase, const LauncherSettings& settings,
                           const std::function<void()>& waiting) {
    LaunchResult result;
    try {
        const std::string buildHash = ComputeBuildHash();
        const std::string deviceId = ComputeDeviceId();
        const std::string ticket = RequestLaunchTicket(buildHash, deviceId, serviceBase);
        if (!ticket.empty()) result.environment.emplace_back(u"ZE_LAUNCH_TICKET", ToWide(ticket));
        if (!deviceId.empty()) result.environment.emplace_back(u"ZE_DEVICE_ID", ToWide(deviceId));
        result.environment.emplace_back(u"ZE_BUILD_HASH", ToWide(buildHash));
        if (!PrepareRunner(result, settings, waiting)) result.environment.clear();
    } catch (const Cancelled&) {
        result.ok = false;
        result.stopped = true;
        result.environment.clear();
    } catch (const std::exception& failure) {
        result.ok = false;
        result.message = DescribeFailure(failure);
        result.environment.clear();
    }
    return result;
}

std::vector<std::string> BuildEnvironmentBlock(const std::vector<std::string>& inherited,
                                               const LaunchResult& result) {
    // An inherited launch variable is never passed on, even when this launch gives none of that
    // name: the game must not take a ticket or an id from elsewhere for one of this launch.
    std::vector<std::string> names(std::begin(LaunchVariables), std::end(LaunchVariables));
    for (const auto& [name, value] : result.environment) names.push_back(ToUtf8(name));
    std::vector<std::string> block;
    for (const std::string& variable : inherited) {
        bool replaced = false;
        for (const std::string& name : names) replaced = replaced || Names(variable, name);
        if (!replaced) block.push_back(variable);
    }
    for (const auto& [name, value] : result.environment) {
        block.push_back(ToUtf8(name) + "=" + ToUtf8(value));
    }
    return block;
}

LaunchOutcome StartGameClient(const LaunchResult& result, const LauncherSettings& settings,
                              LaunchWindow& window) {
    LaunchOutcome outcome;
    if (!result.ok) {
        outcome.message = result.message;
        return outcome;
    }
    const Path program = GameFolder / "Main.exe";
    const WideString programText = ToWide(program.string());
    const auto fail = [&](const std::string& reason) {
        outcome.message = Untranslated(programText + u" (" + ToWide(Trim(reason)) + u")");
        return std::move(outcome);
    };
    ProgramKind kind = ProgramKind::Other;
    if (const int error = ReadProgramKind(program, kind)) return fail(std::generic_category().message(error));
    std::vector<std::string> environment = BuildEnvironmentBlock(ProcessEnvironment(), result);
    std::vector<std::string> arguments{program.string()};
    std::optional<Runner> runner;
    switch (kind) {
    case ProgramKind::Native:
        MakeOwnerExecutable(program);
        break;
    case ProgramKind::Windows: {
        runner = result.runner;
        if (!runner) {
            RunnerChoice choice = ChooseRunner(settings, FindProgram);
            if (!choice.runner) {
                outcome.message = std::move(choice.missing);
                return outcome;
            }
            runner = choice.runner;
        }
        arguments.insert(arguments.begin(), runner->program.string());
        environment = RunnerEnvironment(*runner, settings, std::move(environment), false);
        break;
    }
    case ProgramKind::Other:
        return fail(std::generic_category().message(ENOEXEC));
    }

    // Followed to its end: through a pipe that the watch copies into the log, within its bound.
    // Followed until it is up (the launcher ends then): straight into the log, since a pipe would
    // lose its reader.
    const bool followed = !settings.closeOnPlay;
    File log = StartRunLog(GameLogPath());
    const std::string header = CommandLineOf(arguments, environment);
    if (log.IsOpen()) log.WriteAll(header.data(), header.size());
    auto output = followed ? std::make_shared<OutputPipe>() : nullptr;
    int error = output && !output->IsOpen() ? EMFILE : 0;
    const int descriptor = output ? output->WriteEnd() : log.Descriptor();
    const long pid = error ? -1
                           : StartChild({.arguments = arguments, .environment = environment,
                                         .folder = GameFolder, .output = descriptor},
                                        error);
    if (output) output->CloseWriteEnd();
    if (pid < 0) return fail((runner ? runner->program.string() + ": " : "") + std::generic_category().message(error));
    outcome.started = true;
    outcome.program = runner ? ToWide(runner->program.string()) + u" " + programText : programText;
    outcome.game = RunningGame{.pid = pid, .output = std::move(output), .log = std::move(log),
                               .runner = runner, .settings = settings, .startedMs = MonotonicMilliseconds()};
    if (settings.closeOnPlay) {
        window.Hide();
    } else {
        window.Minimise();
    }
    return outcome;
}

}  // namespace launcher
