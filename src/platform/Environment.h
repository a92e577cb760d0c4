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

}  // namespace launcher
