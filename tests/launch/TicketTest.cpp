#include <gtest/gtest.h>

#include <stdexcept>

#include "launch/Ticket.h"
#include "services/Text.h"
#include "shell/AppState.h"
#include "support/ServiceFixture.h"

namespace launcher {
namespace {

const std::string Build(64, 'b');
const std::string Device = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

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
        settings_.serverIp = server_.BaseUrl();
    }

    void Answer(int status, const std::string& body) {
        server_.SetAnswer("/launcher/ticket", status, body);
    }
    dev::Request LastRequest() const {
        return server_.LastRequest("/launcher/ticket").value_or(dev::Request{});
    }

    GameSettings settings_;
};

TEST_F(TicketTest, SendsTheIdentitiesAndReadsTheTicket) {
    Answer(200, R"({"ticket":"T-1"})");
    EXPECT_EQ(RequestLaunchTicket(Build, Device, settings_), "T-1");
    EXPECT_EQ(LastRequest().body, "{\"build\":\"" + Build + "\",\"device\":\"" + Device + "\",\"launcher\":\"2.0\"}");
    EXPECT_EQ(LastRequest().headers["content-type"], "application/json");

    // Without either identity nothing is asked.
    EXPECT_EQ(RequestLaunchTicket(Build, "", settings_), "");
    EXPECT_EQ(RequestLaunchTicket("", Device, settings_), "");
    EXPECT_EQ(server_.Hits("/launcher/ticket"), 1);

    // launcher.ini is read afresh, and its address wins over the server address.
    test::WriteFile(GameFolder / "launcher.ini", "[Launcher]\nContentUrl=" + server_.BaseUrl() + "/\n");
    GameSettings elsewhere;
    elsewhere.serverIp = "127.0.0.1:1";
    EXPECT_EQ(RequestLaunchTicket(Build, Device, elsewhere), "T-1");
    EXPECT_EQ(server_.Hits("/launcher/ticket"), 2);
}

TEST_F(TicketTest, AnythingButAUsableTicketOrARefusalGivesNoTicket) {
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
        EXPECT_EQ(RequestLaunchTicket(Build, Device, settings_), c.ticket) << c.status << " " << c.body.substr(0, 40);
    }
    GameSettings nowhere;
    EXPECT_EQ(RequestLaunchTicket(Build, Device, nowhere), "");
    nowhere.serverIp = "127.0.0.1:1";
    EXPECT_EQ(RequestLaunchTicket(Build, Device, nowhere), "");
}

TEST_F(TicketTest, ARefusalCarriesTheServersTextInThePlayersLanguage) {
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
        UiLanguage = c.english;
        try {
            RequestLaunchTicket(Build, Device, settings_);
            ADD_FAILURE() << "not refused: " << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.body;
        }
    }
}

}  // namespace
}  // namespace launcher
