#include <gtest/gtest.h>

#include "platform/Http.h"
#include "services/ServerStatus.h"
#include "services/Text.h"
#include "support/ServiceFixture.h"
#include "ze-devserver/GameServer.h"

namespace launcher {
namespace {

using dev::C1Packet;
using dev::C2Packet;
using dev::GameServer;
using dev::GameServerScript;
using dev::GreetingPacket;
using dev::ServerListPacket;

// Short waits keep the silent servers quick; loopback answers well within them.
constexpr ProbeTimeouts Fast{2000, 300};

// Takes ints so that values above 127 and zero bytes can be written plainly. The cast keeps the
// low eight bits, so 200 becomes the byte 0xC8, and appending one char at a time keeps a zero byte
// from ending the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A port on which nothing listens.
int ClosedPort() {
    // The server is a temporary that is destroyed once its port number has been read, so the
    // caller gets a number that was just given up.
    return GameServer(GameServerScript{}).Port();
}

TEST(ServerStatusTest, ProbesTheGameServer) {
    // Two packets that are no server list. Used once they make the list the third packet after the
    // greeting, which is still found; used twice they make it the fifth, which is not.
    const std::string unrelated = C1Packet("\x11\x22") + C2Packet("\x33");
    const struct {
        const char* name;
        GameServerScript script;
        // serverCount is the number the packet claims, not the number of entries it holds: a claim
        // of 5 with two entries reports 5. maxLoad is the highest load byte present, or -1 for
        // none. In the cut rows the bytes after the count 0, 4 are the entry 0, 0, 3, 0 and then
        // 0, 1, 200, so the maximum is 200; without that last byte it is 3.
        int requests, serverCount, maxLoad;
    } cases[] = {
        {"C2 list", {GreetingPacket(), ServerListPacket(true, {10, 85, 40})}, 1, 3, 85},
        {"C1 list", {GreetingPacket(), ServerListPacket(false, {7})}, 1, 1, 7},
        {"C2 greeting", {C2Packet("hello"), ServerListPacket(false, {7})}, 1, 1, 7},
        {"empty list", {GreetingPacket(), ServerListPacket(true, {})}, 1, 0, -1},
        {"count beyond the entries",
         {GreetingPacket(), ServerListPacket(false, {3, 9}, 5)}, 1, 5, 9},
        // A cut entry counts when its load byte is inside the packet.
        {"cut entry with its load",
         {GreetingPacket(), C1Packet(Bytes({0xF4, 0x06, 0, 4, 0, 0, 3, 0, 0, 1, 200}))}, 1, 4, 200},
        {"cut entry without its load",
         {GreetingPacket(), C1Packet(Bytes({0xF4, 0x06, 0, 4, 0, 0, 3, 0, 0, 1}))}, 1, 4, 3},
        {"list after two unrelated packets",
         {GreetingPacket(), unrelated + ServerListPacket(true, {10, 85, 40})}, 1, 3, 85},
        {"list as the fifth packet",
         {GreetingPacket(), unrelated + unrelated + ServerListPacket(true, {10})}, 1, 0, -1},
        {"list packet too short", {GreetingPacket(), C1Packet(Bytes({0xF4, 0x06, 0}))}, 1, 0, -1},
        {"silent", {}, 0, 0, -1},
        {"no answer to the request", {GreetingPacket(), ""}, 1, 0, -1},
        {"hangs up after greeting", {GreetingPacket(), "", true}, 0, 0, -1},
        {"junk", {Bytes({0x05, 0xC1, 0x04, 0xF4}), ServerListPacket(false, {1})}, 0, 0, -1},
        {"C1 length below 3", {Bytes({0xC1, 0x02, 0xF4}), ServerListPacket(false, {1})}, 0, 0, -1},
        {"C2 length below 3", {Bytes({0xC2, 0x00, 0x02}), ServerListPacket(false, {1})}, 0, 0, -1},
        {"C2 cut short",
         {Bytes({0xC2, 0xFF, 0xFF, 1, 2, 3}), ServerListPacket(false, {1})}, 0, 0, -1},
        {"list cut short",
         {GreetingPacket(), ServerListPacket(false, {1, 2}).substr(0, 9)}, 1, 0, -1},
    };
    for (const auto& c : cases) {
        // Every case gets its own server, so the connection and request counters below start at
        // zero.
        GameServer server(c.script);
        const ServerStatus status = QueryServerStatus("127.0.0.1", server.Port(), u"", Fast);
        // Accepting the connection is enough to be Up. Silence, junk or a cut packet costs only
        // the counts, never the state or the ping.
        EXPECT_EQ(status.state, ServerState::Up) << c.name;
        EXPECT_GE(status.pingMs, 0) << c.name;
        EXPECT_EQ(status.serverCount, c.serverCount) << c.name;
        EXPECT_EQ(status.maxLoad, c.maxLoad) << c.name;
        // The packets carry no player number; it comes from the status document in the HTTP tests
        // below.
        EXPECT_EQ(status.players, -1) << c.name;
        // A bad or missing answer must not make the probe connect a second time.
        EXPECT_EQ(server.Connections(), 1) << c.name;
        // The list is requested only after a whole, valid greeting, so the silent and malformed
        // greeting rows expect 0.
        EXPECT_EQ(server.ListRequests(), c.requests) << c.name;
    }
}

TEST(ServerStatusTest, UnreachableServersStayOffline) {
    const struct {
        std::string address;
        // Ports 0 and 70000 lie outside what can be connected to, and names under .invalid are
        // reserved never to resolve. Both must end like a refused connection, not as an error
        // thrown at the caller.
        int port;
    } cases[] = {
        {"127.0.0.1", ClosedPort()},
        {"host.invalid", 44406},
        {"127.0.0.1", 0},
        {"127.0.0.1", 70000},
        {"", 44406},
    };
    for (const auto& c : cases) {
        const ServerStatus status = QueryServerStatus(c.address, c.port, u"", Fast);
        EXPECT_EQ(status.state, ServerState::Down) << c.address << ":" << c.port;
        // -1 marks a ping or load that was not measured, which keeps it apart from a real 0.
        EXPECT_EQ(status.pingMs, -1) << c.address << ":" << c.port;
        EXPECT_EQ(status.serverCount, 0);
        EXPECT_EQ(status.maxLoad, -1);
        EXPECT_EQ(status.players, -1);
    }
}

// A server that sends slowly but is done within the deadline is read to the end.
TEST(ServerStatusTest, ReadsPacketsThatTrickleInBeforeTheDeadline) {
    GameServerScript script{C2Packet("slow hello"), ServerListPacket(true, {10, 85, 40})};
    // Some thirty bytes at 20 ms each take well under a second, far inside the 10000 ms allowed
    // below. The 300 ms of Fast would run out before the list was complete.
    script.trickleMs = 20;
    GameServer server(script);
    const ServerStatus status = QueryServerStatus("127.0.0.1", server.Port(), u"", ProbeTimeouts{2000, 10000});
    EXPECT_EQ(status.state, ServerState::Up);
    EXPECT_EQ(status.serverCount, 3);
    EXPECT_EQ(status.maxLoad, 85);
    EXPECT_EQ(server.ListRequests(), 1);
}

// A server that sends one byte now and then, each well within any wait for the next, gets one
// deadline for greeting and list together: the probe gives up on it instead of reading on for as
// long as the server likes. Each script takes far longer than the deadline to send in full.
TEST(ServerStatusTest, AServerThatTricklesIsGivenUpOnAtTheDeadline) {
    // Nine bytes with the header, so one such packet takes about 900 ms at 100 ms a byte and fits
    // the 1500 ms deadline, while three take about 2700 ms. A deadline restarted for each packet
    // would let the second case reach the list and fail the test.
    const std::string unrelated = C1Packet("abcdefg");
    const struct {
        const char* name;
        GameServerScript script;
    } cases[] = {
        {"greeting of 600 bytes", {C2Packet(std::string(600, 'x')), ServerListPacket(true, {10, 85, 40})}},
        // Every packet alone would come in time; all of them together do not.
        {"list behind packets that each come in time",
         {GreetingPacket(), unrelated + unrelated + unrelated + ServerListPacket(false, {85})}},
    };
    for (const auto& c : cases) {
        GameServerScript script = c.script;
        script.trickleMs = 100;
        GameServer server(script);
        const ServerStatus status = QueryServerStatus("127.0.0.1", server.Port(), u"", ProbeTimeouts{2000, 1500});
        // The connection itself succeeded, so running out of time afterwards leaves the server Up
        // with no counts.
        EXPECT_EQ(status.state, ServerState::Up) << c.name;
        EXPECT_EQ(status.serverCount, 0) << c.name;
        EXPECT_EQ(status.maxLoad, -1) << c.name;
    }
}

TEST(ServerStatusTest, ReadsOnePacketAtATime) {
    const std::string first = C1Packet("abc");
    // A body of 1500 bytes does not fit a one-byte length, so both length bytes of the C2 header
    // have to be used.
    const std::string second = C2Packet(std::string(1500, 'x'));
    // Everything is sent in one piece. A reader that took more than the current packet from the
    // socket would lose the start of the next one, and the second comparison would fail.
    GameServer server({first + second + Bytes({0x99, 0x01}), ""});
    int32_t ping = -1;
    Socket socket = TcpConnect("127.0.0.1", server.Port(), 2000, ping);
    ASSERT_TRUE(socket.IsOpen());
    EXPECT_GE(ping, 0);
    // Ten filler bytes show that ReadPacket replaces the old content of the buffer and does not
    // append to it.
    std::vector<uint8_t> packet(10, 0xEE);
    // One deadline covers all three reads. It uses the longer of the two Fast waits, 2000 ms.
    const Deadline deadline = Deadline::In(Fast.connectMs);
    ASSERT_TRUE(ReadPacket(socket, packet, deadline));
    EXPECT_EQ(std::string(packet.begin(), packet.end()), first);
    ASSERT_TRUE(ReadPacket(socket, packet, deadline));
    EXPECT_EQ(std::string(packet.begin(), packet.end()), second);
    // 0x99 starts neither a C1 nor a C2 packet, so the read must fail although bytes are there.
    EXPECT_FALSE(ReadPacket(socket, packet, deadline));
}

// A loopback service server answering "/launcher/status.json" with the test's choice.
class ServerStatusHttpTest : public test::ServiceFixture {
protected:
    void Answer(int status, const std::string& body) {
        server_.SetAnswer("/launcher/status.json", status, body);
    }

    std::string Address() const { return server_.BaseUrl(); }
};

TEST_F(ServerStatusHttpTest, WebAddressesAreJudgedByTheStatusDocument) {
    const struct {
        int status;
        std::string body;
        ServerState state;
        // A fraction is cut towards zero, so 12.9 gives 12 and -3.7 gives -3, and 1e12 is held at
        // the largest 32-bit value. A players value that is missing or not a number gives -1 but
        // leaves the server Up, because the document is still valid JSON. The padded document is
        // valid JSON too, so its length of over 70000 bytes is what makes it Down.
        int players;
    } cases[] = {
        {200, R"({"players": 7})", ServerState::Up, 7},
        {200, R"({"players": 12.9, "other": [1, 2]})", ServerState::Up, 12},
        {200, R"({"players": -3.7})", ServerState::Up, -3},
        {200, R"({"players": 1e12})", ServerState::Up, 2147483647},
        {200, R"({"players": "12"})", ServerState::Up, -1},
        {200, R"({"online": true})", ServerState::Up, -1},
        {200, R"([1, 2])", ServerState::Up, -1},
        {404, R"({"players": 7})", ServerState::Down, -1},
        {200, "not json", ServerState::Down, -1},
        {200, R"({"players": 7, "pad": ")" + std::string(70000, 'x') + "\"}", ServerState::Down, -1},
    };
    for (const auto& c : cases) {
        Answer(c.status, c.body);
        // The game port is closed, so an Up state and its ping can come only from the HTTP answer.
        const ServerStatus status = QueryServerStatus(Address(), ClosedPort(), ToWide(Address()), Fast);
        EXPECT_EQ(status.state, c.state) << c.body.substr(0, 40);
        EXPECT_EQ(status.pingMs >= 0, c.state == ServerState::Up) << c.body.substr(0, 40);
        EXPECT_EQ(status.players, c.players) << c.body.substr(0, 40);
        EXPECT_EQ(status.serverCount, 0);
        EXPECT_EQ(status.maxLoad, -1);
    }
}

// A web address's host runs the game server too: its probe fills the load row.
TEST_F(ServerStatusHttpTest, AWebAddressProbesTheGameServerOnItsHost) {
    Answer(200, R"({"players": 7})");
    GameServer game({GreetingPacket(), ServerListPacket(true, {10, 85, 40})});
    // The game server listens on a port of its own. The query takes only the host from the web
    // address and joins it with this port.
    const ServerStatus status = QueryServerStatus(Address(), game.Port(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Up);
    EXPECT_GE(status.pingMs, 0);
    EXPECT_EQ(status.serverCount, 3);
    EXPECT_EQ(status.maxLoad, 85);
    EXPECT_EQ(status.players, 7);
}

// The service is the server a web address names: while it does not answer, a game port that
// does makes nothing online. Whether it answered at all (any status) is told apart from a host
// that holds the request.
TEST_F(ServerStatusHttpTest, AWebAddressIsOfflineWhileItsServiceDoesNotAnswer) {
    GameServer game({GreetingPacket(), ServerListPacket(true, {10, 85, 40})});
    Answer(503, "");
    ServerStatus status = QueryServerStatus(Address(), game.Port(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Down);
    EXPECT_EQ(status.pingMs, -1);
    EXPECT_TRUE(status.serviceAnswered);

    // Held: given up on after the receive time-out, here a short one.
    OpenHttp({2000, 1000});
    server_.SetFault("/launcher/status.json", {dev::FaultKind::Stall, 0, -1});
    status = QueryServerStatus(Address(), game.Port(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Down);
    EXPECT_FALSE(status.serviceAnswered);
    // A bare address is its game server: online, with nothing from the service.
    status = QueryServerStatus("127.0.0.1", game.Port(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Up);
    EXPECT_EQ(status.players, -1);
    EXPECT_FALSE(status.serviceAnswered);
    server_.ClearFaults();
}

// For a bare address the game server alone decides state and ping, and the document only adds the
// players. Three queries cover both sources working, then only the document, then only the game
// server.
TEST_F(ServerStatusHttpTest, BareAddressesAddThePlayersToTheProbe) {
    Answer(200, R"({"players": 12.9})");
    GameServer game({GreetingPacket(), ServerListPacket(true, {10, 85, 40})});
    ServerStatus status = QueryServerStatus("127.0.0.1", game.Port(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Up);
    EXPECT_GE(status.pingMs, 0);
    EXPECT_EQ(status.serverCount, 3);
    EXPECT_EQ(status.maxLoad, 85);
    EXPECT_EQ(status.players, 12);

    // The status document does not make an unreachable game server online.
    status = QueryServerStatus("127.0.0.1", ClosedPort(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Down);
    EXPECT_EQ(status.pingMs, -1);
    EXPECT_EQ(status.players, 12);

    // A failed status request keeps what the probe found.
    Answer(404, "");
    // The same game server answers a second connection here, so the lost player number is the only
    // difference from the first query.
    status = QueryServerStatus("127.0.0.1", game.Port(), ToWide(Address()), Fast);
    EXPECT_EQ(status.state, ServerState::Up);
    EXPECT_EQ(status.maxLoad, 85);
    // Not 12: nothing is carried over from the earlier query.
    EXPECT_EQ(status.players, -1);
}

}  // namespace
}  // namespace launcher
