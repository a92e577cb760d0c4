// The server panel's facts: a probe of the game server in its own packet framing (reachable,
// connect time, list of game servers) and the player count of the service's status document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"
#include "platform/Utf.h"

namespace launcher {

// The service's status document, read from the service base, and the most it may hold.
inline constexpr std::string_view StatusDocumentPath = "/launcher/status.json";
inline constexpr uint64_t StatusLimit = 65536;

// Whether the game server answers: up is shown as online, down as offline or not reachable.
enum class ServerState : int32_t { NeverProbed = 0, Checking = 1, Up = 2, Down = 3 };

// Posted by value to the window; the initial values mean "offline, nothing known".
struct ServerStatus {
    ServerState state = ServerState::Down;  // down: offline or not reachable
    int32_t pingMs = -1;      // connect time, or status request time for a web address
    int32_t serverCount = 0;  // game servers in the server list
    int32_t maxLoad = -1;     // highest load byte in that list; -1 when no list was read
    int32_t players = -1;     // "players" of status.json, truncated; -1 when not read
    // The service answered the status request, with any HTTP status: it is there, where a host
    // that accepts connections and then says nothing is not.
    bool serviceAnswered = false;
};

// How long the probe waits for the game server: 5.5 s at most from the first connect attempt to
// the end, however slowly the server sends (name resolution aside).
struct ProbeTimeouts {
    int connectMs = 3000;   // for the connect, every resolved address included
    int exchangeMs = 2500;  // for the greeting and the server list together, from the connect on
};

// Probes the game server on `port` of a bare address's host, or of a web address's host for the
// load row, then reads "/launcher/status.json" from `base` (when not empty). A web address
// ("http://", "https://") is online only when its status document was read: the service is what
// the launcher talks to there. Never throws.
ServerStatus QueryServerStatus(std::string_view address, int32_t port, WideView base,
                               const ProbeTimeouts& timeouts = {});

// A connection to the first address of `host` that accepts, all addresses tried within
// `timeoutMs` together, with `pingMs` its connect time; a socket that is not open when none did.
Socket TcpConnect(std::string_view host, int32_t port, int timeoutMs, int32_t& pingMs);

// Reads exactly one whole C1 or C2 packet into `buffer`. Only the packet's own bytes are taken
// from the connection, so a packet that arrived with it stays for the next read. False when the
// connection ends, fails or sends a packet with a bad header, or when the packet is not whole by
// `deadline`: a server that trickles its bytes in holds the probe no longer than one that is silent.
bool ReadPacket(Socket& socket, std::vector<uint8_t>& buffer, Deadline deadline);

}  // namespace launcher
