/*
 * Reads and changes the process environment and derives the per-user folders from it. Each lookup
 * asks the environment afresh, so a folder function follows a variable changed earlier. An empty
 * path tells that no variable was usable, and KeepComposeTables then leaves the environment alone.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace launcher {

std::optional<std::string> GetEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied, since a later setenv may invalidate what getenv returned.
    return std::string(value);
}

namespace {

// The folder an XDG variable names, else the one below the home folder.
Path XdgFolder(const char* variable, const char* belowHome) {
    // XDG says a relative value is to be ignored.
    if (auto named = GetEnvironment(variable); named && !named->empty() && (*named)[0] == '/') {
        return Path(*named);
    }
    // With HOME "/home/u" and XDG_CACHE_HOME unset or "cache", UserCacheFolder gives
    // "/home/u/.cache".
    if (auto home = GetEnvironment("HOME"); home && !home->empty()) return Path(*home) / belowHome;
    return {};
}

}  // namespace

Path RoamingDataFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

Path UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

Path UserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

void KeepComposeTables() {
    if (GetEnvironment("XCOMPOSECACHE")) return;
    if (auto home = GetEnvironment("HOME"); home && !home->empty() && PathExists(Path(*home) / ".compose-cache")) return;
    const Path cache = UserCacheFolder();
    if (cache.empty()) return;
    const Path folder = cache / "ze-velor" / "compose";
    if (CreateFolders(folder)) SetEnvironment("XCOMPOSECACHE", folder.string());
}

void SetEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void UnsetEnvironment(const char* name) { ::unsetenv(name); }

}  // namespace launcher
