#include "services/ServerAddress.h"

#include <string>

#include "services/Text.h"

namespace launcher {

bool IsWebAddress(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

WideString ServiceBaseUrl(std::string_view address, const LauncherSettings& settings) {
    if (!settings.contentUrl.empty()) return ToWide(settings.contentUrl);
    if (IsWebAddress(address)) return ToWide(address);
    if (address.empty()) return {};
    std::string host(address);
    // Services run beside a bare game server on their own port; an IPv6 address needs brackets
    // before a port can follow it.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return ToWide("http://" + host + ":5180");
}

}  // namespace launcher
