#include "launch/GameStart.h"

#include <exception>
#include <iterator>
#include <string_view>

#include "platform/Ascii.h"
#include "launch/Failure.h"
#include "launch/Fingerprint.h"
#include "launch/Ticket.h"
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

}  // namespace

LaunchResult PrepareLaunch(WideView serviceBase) {
    LaunchResult result;
    try {
        const std::string buildHash = ComputeBuildHash();
        const std::string deviceId = ComputeDeviceId();
        const std::string ticket = RequestLaunchTicket(buildHash, deviceId, serviceBase);
        if (!ticket.empty()) result.environment.emplace_back(u"ZE_LAUNCH_TICKET", ToWide(ticket));
        if (!deviceId.empty()) result.environment.emplace_back(u"ZE_DEVICE_ID", ToWide(deviceId));
        result.environment.emplace_back(u"ZE_BUILD_HASH", ToWide(buildHash));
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
        outcome.started = false;
        outcome.message = result.message;
        return outcome;
    }
    const Path program = GameFolder / "Main.exe";
    const ProgramStart start =
        StartProgram(program, settings.runner.empty() ? "wine" : settings.runner,
                     BuildEnvironmentBlock(ProcessEnvironment(), result), GameFolder);
    const WideString programText = ToWide(program.string());
    if (!start.started) {
        outcome.started = false;
        const std::string who = start.runnerFailed ? start.runner + ": " : "";
        outcome.message = Untranslated(programText + u" (" + ToWide(who + Trim(start.reason)) + u")");
        return outcome;
    }
    outcome.started = true;
    outcome.program =
        start.runner.empty() ? programText : ToWide(start.runner) + u" " + programText;
    if (settings.closeOnPlay) {
        window.Close();
    } else {
        window.Minimise();
    }
    return outcome;
}

}  // namespace launcher
