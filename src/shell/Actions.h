// What a click on each hit target does, and the actions that leave the launcher: web pages, the
// game folder and the restart after a self-update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "screen/Targets.h"
#include "state/AppState.h"

namespace launcher {

// Performs the action of target `id` and repaints where the action calls for it.
void OnTargetClicked(AppState& app, int32_t id);

// Opens a web address in the browser; anything else is ignored.
void OpenUrl(AppState& app, std::string_view url);

// The arguments the restarted launcher gets: "--updated", this process's id, and "--play" when
// the game is to start after its update.
std::vector<std::string> RelaunchArguments(long processId, bool play);
// Starts app.launcherProgram again from the game folder and, when that worked, ends this window.
void RelaunchLauncher(AppState& app);

}  // namespace launcher
