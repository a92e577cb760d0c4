/*
 * Derives two things from the one configured server address: the host for the game connection and
 * the base URL for the HTTP services, which a setting can override. IsWebAddress tells both which
 * form the address has.
 */
#include "services/ServerAddress.h"

#include <string>

#include "services/Text.h"

namespace launcher {

bool IsWebAddress(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

std::string GameServerHost(std::string_view address) {
    if (!IsWebAddress(address)) return std::string(address);
    std::string_view host = address.substr(address.find("://") + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        return close == std::string_view::npos ? std::string() : std::string(host.substr(1, close - 1));
    }
    return std::string(host.substr(0, host.find(':')));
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
