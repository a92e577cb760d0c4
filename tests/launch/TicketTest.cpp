/*
 * Tests the request for a launch ticket against loopback servers: what is sent, which answers
 * count as a ticket, and what the player reads on a refusal. RequestLaunchTicket has three
 * outcomes here: the ticket, an empty string when there is none to use, or an exception whose text
 * is shown. The fixture's server returns the answer set beforehand and counts requests, so a test
 * can also prove that nothing was sent. The redirect test adds a second server, whose routes send
 * the request on to various addresses.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "launch/Ticket.h"
#include "services/Errors.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "support/ServiceFixture.h"
#include "support/Language.h"

namespace launcher {
namespace {

const std::string Build(64, 'b');
const std::string Device = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The result includes the surrounding quotes, even for empty text. Dropped bytes leave no gap: the
// newline, tab, 0x01 and 0x1F vanish and "abc" remains. 0x7F and bytes above it pass unchanged,
// including a lone 0xFF that is not valid UTF-8.
TEST(JsonQuoteTest, EscapesQuotesAndBackslashesAndDropsControlBytes) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "\"\""},
        {Device, "\"" + Device + "\""},
        {"2\"0", "\"2\\\"0\""},
        {"a\\b", "\"a\\\\b\""},
        {"a\nb\tc\x01\x1f", "\"abc\""},
        {"\x7f" "Đ\xff", "\"\x7f" "Đ\xff\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.text), c.quoted) << c.text;
}

// A loopback service server whose ticket answer each test sets.
class TicketTest : public test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        base_ = ToWide(server_.BaseUrl());
    }

    void Answer(int status, const std::string& body) {
        server_.SetAnswer("/launcher/ticket", status, body);
    }
    // Falls back to an empty request, so a request that never came shows up as a failed comparison
    // instead of a read from an empty optional.
    dev::Request LastRequest() const {
        return server_.LastRequest("/launcher/ticket").value_or(dev::Request{});
    }

    WideString base_;
};

TEST_F(TicketTest, SendsTheIdentitiesAndReadsTheTicket) {
    Answer(200, R"({"ticket":"T-1"})");
    EXPECT_EQ(RequestLaunchTicket(Build, Device, base_), "T-1");
    // Compares the exact text, so the order of the fields and the launcher version are fixed here
    // too.
    EXPECT_EQ(LastRequest().body, "{\"build\":\"" + Build + "\",\"device\":\"" + Device + "\",\"launcher\":\"2.0\"}");
    EXPECT_EQ(LastRequest().headers["content-type"], "application/json");

    // Without either identity nothing is asked.
    EXPECT_EQ(RequestLaunchTicket(Build, "", base_), "");
    EXPECT_EQ(RequestLaunchTicket("", Device, base_), "");
    // Still 1 from the first call, which shows that the two calls with a missing identity returned
    // without contacting the server.
    EXPECT_EQ(server_.Hits("/launcher/ticket"), 1);

    // The request goes to the address given, whatever server launcher.ini names.
    test::WriteFile(GameFolder / "launcher.ini", "[Launcher]\nContentUrl=http://127.0.0.1:1\n");
    EXPECT_EQ(RequestLaunchTicket(Build, Device, base_), "T-1");
    // The count rises to 2, so the request reached base_ and not the port written to launcher.ini.
    EXPECT_EQ(server_.Hits("/launcher/ticket"), 2);
}

TEST_F(TicketTest, AnythingButAUsableTicketOrARefusalGivesNoTicket) {
    // An empty ticket means the call returned normally without one. A number is accepted and
    // turned into text with six significant digits, so 12345 stays as it is and 1234567 becomes
    // 1.23457e+06. Statuses 500 and 404 give nothing even though their body holds a ticket. A 403
    // whose body is not JSON is no refusal either, unlike the JSON objects sent with 403 in the
    // next test.
    const struct {
        int status;
        std::string body, ticket;
    } cases[] = {
        {200, R"({"ticket":12345})", "12345"},
        {200, R"({"ticket":1234567})", "1.23457e+06"},
        {200, R"({"ticket":"Vé-ā"})", "Vé-ā"},
        {200, R"({"ticket":true})", ""},
        {200, R"({"ticket":null,"x":1})", ""},
        {200, R"(["T-1"])", ""},
        {200, R"({"ticket":"a\u0000b"})", ""},
        {200, "<html>not json</html>", ""},
        {200, "", ""},
        {200, R"({"ticket":")" + std::string(70000, 'x') + "\"}", ""},
        {500, R"({"ticket":"T-1"})", ""},
        {404, R"({"ticket":"T-1"})", ""},
        {403, "Forbidden", ""},
    };
    for (const auto& c : cases) {
        Answer(c.status, c.body);
        EXPECT_EQ(RequestLaunchTicket(Build, Device, base_), c.ticket) << c.status << " " << c.body.substr(0, 40);
    }
    // No address at all, and a port expected to have no listener: a failed connection gives an
    // empty ticket and must not throw.
    EXPECT_EQ(RequestLaunchTicket(Build, Device, u""), "");
    EXPECT_EQ(RequestLaunchTicket(Build, Device, u"http://127.0.0.1:1"), "");
}

TEST_F(TicketTest, ARefusalCarriesTheServersTextInThePlayersLanguage) {
    // The text is picked in steps: the player's language, then English if the Vietnamese text is
    // absent, or a plain string for either language. An empty or absent message falls back to the
    // launcher's own text in the player's language.
    const struct {
        std::string body;
        bool english;
        std::string text;
    } cases[] = {
        {R"({"message":{"vi":"Bản cũ","en":"Too old"}})", true, "Too old"},
        {R"({"message":{"vi":"Bản cũ","en":"Too old"}})", false, "Bản cũ"},
        {R"({"message":{"en":"Too old"}})", false, "Too old"},
        {R"({"message":"Closed for maintenance"})", false, "Closed for maintenance"},
        {R"({"message":""})", true, "This game version may not be used any more: update it."},
        {R"({})", false, "Phiên bản game này không còn được dùng: hãy cập nhật."},
    };
    for (const auto& c : cases) {
        Answer(403, c.body);
        // Set before the request, so the same language holds while the answer is read and when
        // Shown picks the text.
        InterfaceLanguage = test::LanguageOf(c.english);
        try {
            RequestLaunchTicket(Build, Device, base_);
            ADD_FAILURE() << "not refused: " << c.body;
        } catch (const ShownError& e) {
            EXPECT_EQ(ToUtf8(Shown(e.text)), c.text) << c.body;
        }
    }
}

// The request carries the device id, so a redirect is followed only to the same scheme, host and
// port; one that leads elsewhere is not followed, and the launch fails with a text of its own.
// The fixture's server, on another port of this machine, stands for the server elsewhere.
TEST_F(TicketTest, FollowsARedirectOnlyWithinTheServiceServer) {
    dev::DevServer redirecting(folder_ / "tree");
    // Takes the address as a function that runs when a request arrives, because the routes are
    // added before the server starts and its port is read only then.
    const auto redirect = [](int status, std::function<std::string()> location) {
        return [status, location](const dev::Request&, dev::Response& response) {
            response.status = status;
            response.headers["Location"] = location();
        };
    };
    const auto itself = [&redirecting](std::string scheme, std::string host) {
        return [&redirecting, scheme, host] {
            return scheme + "://" + host + ":" + std::to_string(redirecting.Port()) +
                   "/same/launcher/ticket";
        };
    };
    // No answer is set for this address; the hit count at the end of the test shows whether a
    // request ever got there.
    const std::string elsewhere = server_.BaseUrl() + "/launcher/ticket";
    redirecting.AddRoute("POST", "/other-port/launcher/ticket",
                         redirect(307, [elsewhere] { return elsewhere; }));
    // Same scheme and port, and localhost normally leads to this very machine, yet it is refused:
    // the host is compared as written.
    redirecting.AddRoute("POST", "/other-host/launcher/ticket",
                         redirect(307, itself("http", "localhost")));
    // Only the scheme differs, so this covers the comparison of schemes alone.
    redirecting.AddRoute("POST", "/other-scheme/launcher/ticket",
                         redirect(308, itself("https", "127.0.0.1")));
    redirecting.AddRoute("POST", "/relative/launcher/ticket",
                         redirect(307, [] { return std::string("/same/launcher/ticket"); }));
    redirecting.AddRoute("POST", "/absolute/launcher/ticket",
                         redirect(308, itself("http", "127.0.0.1")));
    // Gives a ticket only if the device id is still in the body, so T-same proves that the POST
    // was repeated with its content, as statuses 307 and 308 require.
    redirecting.AddRoute("POST", "/same/launcher/ticket",
                         [](const dev::Request& request, dev::Response& response) {
                             const bool identified = request.body.find(Device) != std::string::npos;
                             response.body = identified ? R"({"ticket":"T-same"})" : "{}";
                         });
    redirecting.Start();

    const std::string refused = "the server sent the ticket request on to another address.";
    const struct {
        std::string prefix;
        std::string outcome;  // the ticket, or the refusal's text
    } cases[] = {
        {"/other-port", refused},  {"/other-host", refused}, {"/other-scheme", refused},
        {"/relative", "T-same"},   {"/absolute", "T-same"},
    };
    InterfaceLanguage = UiLanguage::English;
    for (const auto& c : cases) {
        base_ = ToWide(redirecting.BaseUrl() + c.prefix);
        // Hits add up over the loop: /relative brings the count to 1 and /absolute to 2. Taking
        // the difference checks each case on its own.
        const int64_t followed = redirecting.Hits("/same/launcher/ticket");
        std::string outcome;
        try {
            outcome = RequestLaunchTicket(Build, Device, base_);
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.prefix;
        EXPECT_EQ(redirecting.Hits(c.prefix + "/launcher/ticket"), 1) << c.prefix;
        // A refusal must leave the target untouched, not merely discard its answer.
        const int64_t expected = c.outcome == refused ? 0 : 1;
        EXPECT_EQ(redirecting.Hits("/same/launcher/ticket") - followed, expected) << c.prefix;
    }

    // The refusal's text was compared in English above; one refused redirect is enough to check
    // the Vietnamese one.
    InterfaceLanguage = UiLanguage::Vietnamese;
    base_ = ToWide(redirecting.BaseUrl() + "/other-port");
    try {
        RequestLaunchTicket(Build, Device, base_);
        ADD_FAILURE() << "not refused";
    } catch (const ShownError& e) {
        EXPECT_EQ(ToUtf8(Shown(e.text)), "máy chủ chuyển yêu cầu vé vào game sang một địa chỉ khác.");
    }
    // Covers both /other-port requests, in English and in Vietnamese: the device id never reached
    // the other server.
    EXPECT_EQ(server_.Hits("/launcher/ticket"), 0);
    redirecting.Stop();
}

}  // namespace
}  // namespace launcher
