// The launcher from process start to exit: the command line, the wait for a launcher that just
// replaced itself, one launcher per game folder, the settings, the window and the first tasks,
// then the window's event loop until the window ends. The shell's AppState is made here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// What the command line asks for. Options are matched in any letter case; anything else is
// skipped, and an option that needs a value but comes last is ignored.
struct CommandLine {
    std::string server;       // --server ADDRESS, empty when not given
    int32_t updatedPid = 0;   // --updated PID; a value that is not a decimal number reads as 0
    bool repair = false;      // --repair: the first update run checks every file
    bool play = false;        // --play: start the game once the next update run succeeds
};

// Reads the arguments that follow the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The server address an operator's build names (cmake -DZE_DEFAULT_SERVER=ADDRESS); empty in
// other builds.
std::string_view BuiltInServer();

// The server address a start works with: the one given on the command line, else the one saved
// in config.ini, else `builtIn` (BuiltInServer()); given and built-in ones normalised as the
// settings dialog does. Empty when there is none: the first start then asks for one.
std::string StartingServerAddress(std::string_view given, const std::string& saved, std::string_view builtIn);

// Runs the launcher; gives the process's exit code: 0 after a normal run and after handing over
// to the launcher already running in the folder, 1 when no window can be shown or the folder
// cannot be locked.
int RunLauncher(const std::vector<std::string>& arguments);

}  // namespace launcher
