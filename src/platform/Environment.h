// The process environment and the per-user folders it names.
#pragma once

#include <optional>
#include <string>

#include "platform/Files.h"

namespace launcher {

// The variable's value; nothing when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

// Where per-user application settings live: $XDG_CONFIG_HOME, else ~/.config; empty when neither
// variable is set.
Path RoamingDataFolder();

// Where per-user application data lives: $XDG_DATA_HOME, else ~/.local/share; empty when neither
// variable is set.
Path UserDataFolder();

// Sets a variable of this process's environment, which programs it starts inherit.
void SetEnvironment(const char* name, const std::string& value);

}  // namespace launcher
