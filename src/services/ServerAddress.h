// The one base URL of every service (content, news, status, ticket), from the server address or
// the launcher's own override.
#pragma once

#include <string_view>

#include "platform/Utf.h"
#include "services/LauncherSettings.h"

namespace launcher {

// True for an address that starts with "http://" or "https://", letter case as written.
bool IsWebAddress(std::string_view address);

// The override when set; else a web address as it stands; else "http://" + the address (an IPv6
// address in brackets) + ":5180". Empty when no server is configured.
WideString ServiceBaseUrl(std::string_view address, const LauncherSettings& settings);

}  // namespace launcher
