/*
 * Picks the program a Windows client runs through, builds the environment that ties it to the game
 * folder's own prefix, and controls that prefix's wineserver. A choice yields a Runner whose kind
 * then steers the rest: umu gets extra variables and is left out of the wineserver calls.
 * RunWineServer reuses the same environment builder as a start, so both address the same prefix.
 * No state is kept between calls.
 */
#include "launch/Runner.h"

#include <string_view>

#include "platform/Process.h"
#include "services/GameFolder.h"
#include "services/News.h"

namespace launcher {

namespace {

constexpr char UmuName[] = "umu-run";
// What umu calls a game with no entry in its database of fixes.
constexpr char UmuGameId[] = "0";

// Replaces or adds "name=value".
void Set(std::vector<std::string>& environment, std::string_view name, const std::string& value) {
    // The '=' right after the name makes the match exact: setting WINEPREFIX leaves a variable
    // such as WINEPREFIX_OLD alone. Every duplicate goes, so one entry remains after the push.
    std::erase_if(environment, [&](const std::string& variable) {
        return variable.starts_with(name) && variable.size() > name.size() && variable[name.size()] == '=';
    });
    environment.push_back(std::string(name) + "=" + value);
}

// Adds "name=value" unless the environment has that name already.
void SetUnlessGiven(std::vector<std::string>& environment, std::string_view name, const std::string& value) {
    // An entry with an empty value, such as "WINEDEBUG=", counts as given and is kept.
    for (const std::string& variable : environment) {
        if (variable.starts_with(name) && variable.size() > name.size() && variable[name.size()] == '=') return;
    }
    environment.push_back(std::string(name) + "=" + value);
}

TextPair NotFound(const std::string& runner) {
    const WideString name = ToWide(runner);
    return {u"the runner " + name + u" set in launcher.ini (Runner=) was not found.",
            u"không tìm thấy trình chạy " + name + u" đặt trong launcher.ini (Runner=)."};
}

}  // namespace

RunnerChoice ChooseRunner(const LauncherSettings& settings,
                          const std::function<Path(const std::string&)>& find) {
    RunnerChoice choice;
    // Only the file name decides, so "/opt/umu/umu-run" is umu, while a differently named wrapper
    // around it is treated as Wine.
    const auto kindOf = [](const Path& program) {
        return program.filename() == UmuName ? RunnerKind::Umu : RunnerKind::Wine;
    };
    // A configured runner is final: when it is not found the choice fails with its name, rather
    // than falling back to another runner on PATH.
    if (!settings.runner.empty()) {
        const Path program = find(settings.runner);
        if (program.empty()) {
            choice.missing = NotFound(settings.runner);
        } else {
            choice.runner = Runner{kindOf(program), program};
        }
        return choice;
    }
    for (const char* name : {UmuName, "wine"}) {
        if (const Path program = find(name); !program.empty()) {
            choice.runner = Runner{kindOf(program), program};
            return choice;
        }
    }
    choice.missing = {u"Wine is needed to start the game: install the wine package of your "
                      u"distribution (or umu-launcher for Proton), then press PLAY again.",
                      u"cần Wine để chạy game: hãy cài gói wine của bản phân phối Linux "
                      u"(hoặc umu-launcher để dùng Proton), rồi bấm VÀO GAME lại."};
    return choice;
}

Path WinePrefixFolder() { return GameFolder / StateFolderName / "wine"; }

std::vector<std::string> RunnerEnvironment(const Runner& runner, const LauncherSettings& settings,
                                           std::vector<std::string> environment, bool preparing) {
    Set(environment, "WINEPREFIX", WinePrefixFolder().string());
    if (runner.kind == RunnerKind::Umu) {
        Set(environment, "GAMEID", UmuGameId);
        if (settings.proton.empty()) {
            // An inherited PROTONPATH would otherwise pick the Proton although the settings name
            // none.
            std::erase_if(environment, [](const std::string& v) { return v.starts_with("PROTONPATH="); });
        } else {
            Set(environment, "PROTONPATH", settings.proton);
        }
    }
    if (preparing && runner.kind == RunnerKind::Wine) {
        // Without a display wineboot makes the same prefix, without the window it shows while it
        // works ("configuration is being updated"), which would stand over the launcher.
        std::erase_if(environment, [](const std::string& v) {
            return v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=");
        });
    }
    SetUnlessGiven(environment, "WINEDEBUG", "fixme-all");
    // An empty value after a name disables that library: no Mono or Gecko installer while the
    // prefix is made (it would wait for a click), no menu entries ever.
    SetUnlessGiven(environment, "WINEDLLOVERRIDES",
                   preparing ? "mscoree,mshtml=;winemenubuilder.exe=d" : "winemenubuilder.exe=d");
    return environment;
}

Path WineServerOf(const Runner& runner, const std::function<Path(const std::string&)>& find) {
    if (runner.kind != RunnerKind::Wine) return {};
    const Path beside = runner.program.parent_path() / "wineserver";
    // A bare "wine" has no parent folder, so `beside` would be just "wineserver"; such a program
    // goes straight to the lookup below. For "/usr/bin/wine" the first candidate is
    // "/usr/bin/wineserver".
    if (runner.program.has_parent_path() && !find(beside.string()).empty()) return beside;
    return find("wineserver");
}

bool RunWineServer(const Runner& runner, const LauncherSettings& settings, WineServerCall call,
                   const std::function<bool()>& keepWaiting) {
    constexpr int TickMs = 100;
    const Path server = WineServerOf(runner, FindProgram);
    if (server.empty()) return false;
    int error = 0;
    // WINEPREFIX in this environment selects the server that is addressed; without it, "-k" would
    // act on the player's default prefix.
    const long pid = StartChild({.arguments = {server.string(), call == WineServerCall::End ? "-k" : "-w"},
                                 .environment = RunnerEnvironment(runner, settings, ProcessEnvironment(), false),
                                 .folder = GameFolder},
                                error);
    if (pid < 0) return false;
    int code = 0;
    // `keepWaiting` must hold a callable. It is first asked after a tick has passed without the
    // child ending, so a quick call finishes without consulting it.
    while (!AwaitChild(pid, TickMs, code)) {
        if (!keepWaiting()) {
            EndChildSession(pid, 0);
            return false;
        }
    }
    // The exit code is not looked at: true means that the command ended, not that it reported
    // success.
    return true;
}

}  // namespace launcher
