// The one base URL of every service (content, news, status, ticket), from the server address or
// the launcher's own override.
#pragma once

#include <string>
#include <string_view>

#include "platform/Utf.h"
#include "services/LauncherSettings.h"

namespace launcher {

// True for an address that starts with "http://" or "https://", letter case as written.
bool IsWebAddress(std::string_view address);

// The host the game server runs on: a bare address as it stands, the host of a web address
// ("https://play.example.vn:8443" gives "play.example.vn", "http://[::1]:5180" gives "::1").
std::string GameServerHost(std::string_view address);

// The override when set; else a web address as it stands; else "http://" + the address (an IPv6
// address in brackets) + ":5180". Empty when no server is configured.
WideString ServiceBaseUrl(std::string_view address, const LauncherSettings& settings);

}  // namespace launcher
