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

// Where per-user caches live: $XDG_CACHE_HOME, else ~/.cache; empty when neither variable is set.
Path UserCacheFolder();

// Lets Xlib keep the compose table (dead keys and Compose sequences) it compiles for the window's
// input method, which otherwise takes a tenth of every start: it keeps it in $XCOMPOSECACHE, or in
// ~/.compose-cache when that exists, and writes none for root. When neither is there, the variable
// names a folder of the launcher's own in the user's cache. Call it before any other thread starts,
// since it changes the environment.
void KeepComposeTables();

// Sets a variable of this process's environment, which programs it starts inherit.
void SetEnvironment(const char* name, const std::string& value);
void UnsetEnvironment(const char* name);

}  // namespace launcher
