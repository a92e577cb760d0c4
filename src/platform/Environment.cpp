#include "platform/Environment.h"

#include <cstdlib>

namespace launcher {

std::optional<std::string> GetEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

Path RoamingDataFolder() {
    // XDG says a relative value is to be ignored.
    if (auto config = GetEnvironment("XDG_CONFIG_HOME"); config && !config->empty() && (*config)[0] == '/') {
        return Path(*config);
    }
    if (auto home = GetEnvironment("HOME"); home && !home->empty()) return Path(*home) / ".config";
    return {};
}

}  // namespace launcher
