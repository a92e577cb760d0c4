/*
 * Two tables pin how a server address becomes the base URL of the web services and the host of the
 * game connection. Each row passes one address through ServiceBaseUrl or GameServerHost and
 * compares the whole resulting string, so the rows share no state and their order does not matter.
 */
#include "services/ServerAddress.h"

#include <gtest/gtest.h>

#include "services/Text.h"

namespace launcher {
namespace {

TEST(ServiceBaseUrlTest, DerivesTheBaseFromTheAddressOrTheOverride) {
    struct Case {
        const char* address;
        const char* contentUrl;
        const char* expected;
    };
    const Case cases[] = {
        {"10.0.0.5", "", "http://10.0.0.5:5180"},
        {"::1", "", "http://[::1]:5180"},
        {"[::1]", "", "http://[::1]:5180"},
        {"fe80::1%eth0", "", "http://[fe80::1%eth0]:5180"},
        {"localhost", "", "http://localhost:5180"},
        {"play.example.com", "", "http://play.example.com:5180"},
        {"https://play.example.com:8443", "", "https://play.example.com:8443"},
        {"http://10.0.0.5", "", "http://10.0.0.5"},
        {"HTTP://10.0.0.5", "", "http://[HTTP://10.0.0.5]:5180"},  // the scheme test is exact
        {"", "", ""},
        {"", "https://cdn.example.com/ze", "https://cdn.example.com/ze"},
        {"10.0.0.5", "https://cdn.example.com", "https://cdn.example.com"},
        {"https://play.example.com", "http://override", "http://override"},
        {"M\xC3\xA1y", "", "http://M\xC3\xA1y:5180"},
    };
    for (const Case& c : cases) {
        LauncherSettings settings;
        settings.contentUrl = c.contentUrl;
        EXPECT_EQ(ToUtf8(ServiceBaseUrl(c.address, settings)), c.expected)
            << c.address << " / " << c.contentUrl;
    }
}

TEST(GameServerHostTest, IsTheHostOfAWebAddress) {
    // Scheme, user part, port and brackets all drop off. A bracket that is never closed gives no
    // host at all.
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"play.zevelor.vn", "play.zevelor.vn"},
        {"https://play.zevelor.vn", "play.zevelor.vn"},
        {"http://127.0.0.1:8080", "127.0.0.1"},
        {"https://[::1]:5180", "::1"},
        {"https://[::1", ""},
        {"https://user@play.zevelor.vn:443", "play.zevelor.vn"},
        {"", ""},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(GameServerHost(address), host) << address;
}

}  // namespace
}  // namespace launcher
