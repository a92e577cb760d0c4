// A stand-in for the game server that speaks just enough of the game's packet framing for the
// launcher's status probe: it greets, answers the server list request with a chosen list, stays
// silent, or sends chosen junk.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace launcher::dev {

// What the stand-in does with every connection it accepts.
struct GameServerScript {
    std::string onConnect;      // sent at once: a greeting, junk, or nothing for a silent server
    std::string onListRequest;  // sent once the list request C1 04 F4 06 has arrived
    bool hangUp = false;        // close each connection right after sending onConnect
    int trickleMs = 0;          // above 0: both answers go out one byte at a time, this far apart
};

// A C1 packet (total length in one byte) around `body`, which must be at most 253 bytes.
std::string C1Packet(std::string_view body);
// A C2 packet (total length in two bytes) around `body`.
std::string C2Packet(std::string_view body);
// A valid packet whose content the launcher does not examine.
std::string GreetingPacket();
// The answer to the list request: F4 06, the count (`claimedCount`, or the number of loads when
// negative), then a 4-byte entry per load with the load as its third byte.
std::string ServerListPacket(bool c2, const std::vector<uint8_t>& loads, int claimedCount = -1);

// The script of a well-behaved server as the program's --game-list names it: "c1" or "c2" greet
// and answer with the list of `loads` in that framing, "silent" accepts and sends nothing. Throws
// std::invalid_argument for another name or a list too long for its framing.
GameServerScript ListScript(std::string_view framing, const std::vector<uint8_t>& loads);

// Listens on host:port (0: a free port) and serves one connection at a time on a thread of its
// own until it is destroyed.
class GameServer {
public:
    // `host` is a numeric IPv4 or IPv6 address. Throws std::runtime_error when it cannot listen.
    explicit GameServer(GameServerScript script, const std::string& host = "127.0.0.1",
                        int port = 0);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    int Port() const { return port_; }
    // Connections accepted so far.
    int Connections() const { return connections_.load(); }
    // List requests received so far.
    int ListRequests() const { return listRequests_.load(); }

private:
    void Run();
    void Serve(int connection);
    // Waits until `fd` is readable or the stand-in stops; false when it stops.
    bool WaitReadable(int fd);
    // Waits `ms` milliseconds; false when the stand-in stops first.
    bool Pause(int ms);
    // Sends `bytes` as the script says, at once or trickling; false when the launcher went away
    // or the stand-in stops.
    bool Send(int connection, std::string_view bytes);

    const GameServerScript script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte written to wake_[1] stops the thread
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<int> listRequests_{0};
    std::thread thread_;
};

}  // namespace launcher::dev
