/*
 * Sets what a development server's news, status and ticket endpoints answer, then reads the
 * answers back over HTTP, first as raw bodies and then through the launcher's own news, status and
 * launch tasks. Within one test the settings add up: a document, file or ticket rule set by one
 * step is still in force at the next, so the order of steps matters. The global InterfaceLanguage
 * decides which of two texts a result shows. The last test uses no server and parses the sample
 * news document straight from the source tree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "launch/Fingerprint.h"
#include "launch/GameStart.h"
#include "launch/Ticket.h"
#include "services/Errors.h"
#include "services/HttpClient.h"
#include "services/News.h"
#include "services/ServerStatus.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "support/ServiceFixture.h"
#include "ze-devserver/GameServer.h"
#include "support/Language.h"

namespace launcher::dev {
namespace {

using test::ReadFile;
using test::WriteFile;

// The server of the fixture, whose endpoints each test sets.
class LauncherEndpointsTest : public test::ServiceFixture {
protected:
    // The status and body of a GET; 0 and the error's text when it fails.
    std::pair<int, std::string> Fetch(const std::string& path) const {
        // A return without an exception counts as 200; the actual status is read only from a
        // thrown HttpError, such as the 404 of a missing document.
        try {
            return {200, HttpGetText(Base(), path, 1 << 20)};
        } catch (const HttpError& error) {
            return {error.status, error.what()};
        }
    }
};

// The order shows the precedence: with nothing set both paths give 404, then the document answers
// both, then a file in the tree takes over the first path only. The file is written while the
// server runs and must show at the next request.
TEST_F(LauncherEndpointsTest, NewsComesFromTheTreeElseFromTheDocument) {
    EXPECT_EQ(Fetch("/launcher/news.json").first, 404);
    EXPECT_EQ(Fetch("/release/launcher/news.json").first, 404);

    endpoints_.SetNewsDocument(R"({"name": "given"})");
    EXPECT_EQ(Fetch("/launcher/news.json"), std::pair(200, std::string(R"({"name": "given"})")));
    EXPECT_EQ(Fetch("/release/launcher/news.json").second, R"({"name": "given"})");

    WriteFile(folder_ / "tree" / "launcher" / "news.json", R"({"name": "tree"})");
    EXPECT_EQ(Fetch("/launcher/news.json").second, R"({"name": "tree"})");
    EXPECT_EQ(Fetch("/release/launcher/news.json").second, R"({"name": "given"})");
}

TEST_F(LauncherEndpointsTest, AnswersStatusAndTicketsAsSet) {
    EXPECT_EQ(Fetch("/launcher/status.json").second, R"({"players": 0})");
    endpoints_.SetPlayers(1234);
    EXPECT_EQ(Fetch("/launcher/status.json").second, R"({"players": 1234})");

    // A fresh ticket for each request.
    std::set<std::string> tickets;
    for (int i = 0; i < 3; ++i) {
        const HttpResponse answer = HttpPostJson(Base(), "/launcher/ticket", "{}", 4096);
        EXPECT_EQ(answer.status, 200);
        // The expected body is built from LastTicket, so the endpoint must have recorded the
        // ticket by the time the client has the answer.
        EXPECT_EQ(answer.body, "{\"ticket\": " + JsonQuote(endpoints_.LastTicket()) + "}");
        EXPECT_EQ(endpoints_.LastTicket().size(), 32u);
        tickets.insert(endpoints_.LastTicket());
    }
    EXPECT_EQ(tickets.size(), 3u);

    // The cases run in order against one server, each setting replacing the one before; the final
    // GiveTickets shows that a refusal does not stick. A refusal with one text sends a plain
    // string, one with two texts sends an object with "vi" and "en".
    const struct {
        std::function<void()> set;
        int status;
        std::string body;
    } cases[] = {
        {[&] { endpoints_.GiveTickets("Vé \"7\""); }, 200, R"({"ticket": "Vé \"7\""})"},
        {[&] { endpoints_.RefuseTickets("Đóng cửa"); }, 403, R"({"message": "Đóng cửa"})"},
        {[&] { endpoints_.RefuseTickets("Bản cũ", "Too old"); }, 403,
         R"({"message": {"vi": "Bản cũ", "en": "Too old"}})"},
        {[&] { endpoints_.GiveTickets("T-2"); }, 200, R"({"ticket": "T-2"})"},
    };
    for (const auto& c : cases) {
        c.set();
        const HttpResponse answer = HttpPostJson(Base(), "/launcher/ticket", "{}", 4096);
        EXPECT_EQ(answer.status, c.status) << c.body;
        EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(endpoints_.LastTicket(), "T-2");
}

// The launcher's news, status and launch tasks against one server and its game server stand-in.
TEST_F(LauncherEndpointsTest, TheLauncherTasksGetWhatTheServerServes) {
    // The length is given because the bytes hold a zero, at which a plain C string would end.
    const std::string picture("\x89PNG\r\n\x1A\n\0background", 18);
    WriteFile(folder_ / "tree" / "art" / "bg.png", picture);
    endpoints_.SetNewsDocument(R"({
        "name": {"vi": "Máy chủ Velor", "en": "Velor server"},
        "background": "art/bg.png",
        "news": [{"date": "2024-06-01", "title": {"vi": "Mở cửa", "en": "Open"}}]
    })");
    endpoints_.SetPlayers(321);
    const GameServer game(ListScript("c2", {10, 85, 40}));

    const NewsFeed feed = FetchNews(Base());
    EXPECT_TRUE(feed.loaded);
    EXPECT_FALSE(feed.offline);
    EXPECT_EQ(feed.name, u"Máy chủ Velor");
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].title, u"Mở cửa");
    EXPECT_EQ(ReadFile(feed.backgroundPath), picture);

    // The status joins two sources: the count of 3 and the highest load, 85 of {10, 85, 40}, come
    // from the game server's list, the 321 players from the HTTP endpoint. One list request has to
    // be enough.
    const ServerStatus status = QueryServerStatus("127.0.0.1", game.Port(), Base(), {2000, 2000});
    EXPECT_EQ(status.state, ServerState::Up);
    EXPECT_GE(status.pingMs, 0);
    EXPECT_EQ(status.serverCount, 3);
    EXPECT_EQ(status.maxLoad, 85);
    EXPECT_EQ(status.players, 321);
    EXPECT_EQ(game.ListRequests(), 1);

    // Written before the hash is computed, so that ComputeBuildHash and PrepareLaunch see the same
    // game folder.
    WriteFile(GameFolder / "Main.exe", "client");
    const std::string deviceId = ComputeDeviceId();
    if (deviceId.empty()) GTEST_SKIP() << "this machine has no machine identifier";
    const std::string buildHash = ComputeBuildHash();
    const WideString base = ToWide(server_.BaseUrl());
    const LaunchResult launch = PrepareLaunch(base, {});
    EXPECT_TRUE(launch.ok);
    ASSERT_FALSE(endpoints_.LastTicket().empty());
    const std::vector<std::pair<WideString, WideString>> expected = {
        {u"ZE_LAUNCH_TICKET", ToWide(endpoints_.LastTicket())},
        {u"ZE_DEVICE_ID", ToWide(deviceId)},
        {u"ZE_BUILD_HASH", ToWide(buildHash)}};
    EXPECT_EQ(launch.environment, expected);
    // If no request arrived, value_or gives an empty body and the comparison fails instead of
    // reading an empty optional.
    EXPECT_EQ(server_.LastRequest("/launcher/ticket").value_or(Request{}).body,
              "{\"build\":\"" + buildHash + "\",\"device\":\"" + deviceId +
                  "\",\"launcher\":\"2.0\"}");

    endpoints_.RefuseTickets("Bản cũ", "Too old");
    InterfaceLanguage = UiLanguage::English;
    const LaunchResult refused = PrepareLaunch(base, {});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, (TextPair{u"Too old", u"Bản cũ"}));
    EXPECT_TRUE(refused.environment.empty());
}

TEST(SampleNewsTest, TheDemosDocumentFillsEveryPartInBothLanguages) {
    NewsFeed feed;
    feed.text = ReadFile(Path(ZE_SOURCE_DIR) / "tools" / "sample-service" / "news.json");
    for (const bool english : {false, true}) {
        InterfaceLanguage = test::LanguageOf(english);
        // The same feed is filled again in the second language, so the unchanged counts also show
        // that a refill replaces the lists rather than adding to them.
        FillNewsFields(feed);
        EXPECT_FALSE(feed.name.empty());
        EXPECT_FALSE(feed.alert.empty());
        EXPECT_EQ(feed.items.size(), 4u);
        EXPECT_EQ(feed.changelog.size(), 3u);
        EXPECT_EQ(feed.links.size(), 4u);
        for (const ChangelogEntry& entry : feed.changelog) EXPECT_FALSE(entry.lines.empty());
    }
    // The loop ended with English, hence "Home"; filling once more after the switch must change
    // the label, since the text is chosen at filling time.
    EXPECT_EQ(feed.links[0].label, u"Home");
    InterfaceLanguage = UiLanguage::Vietnamese;
    FillNewsFields(feed);
    EXPECT_EQ(feed.links[0].label, u"Trang chủ");
}

}  // namespace
}  // namespace launcher::dev
