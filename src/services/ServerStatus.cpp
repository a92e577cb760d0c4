#include "services/ServerStatus.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "platform/Files.h"
#include "services/Errors.h"
#include "services/HttpClient.h"
#include "services/Json.h"
#include "services/ServerAddress.h"

namespace launcher {

namespace {

constexpr uint8_t C1 = 0xC1;
constexpr uint8_t C2 = 0xC2;
constexpr uint8_t ListRequest[] = {C1, 0x04, 0xF4, 0x06};
// The greeting is read first, then at most this many packets while looking for the list.
constexpr int ListPacketsRead = 4;

// Reads into `buffer` until it holds `want` bytes, by `deadline`. One deadline for the whole
// exchange, not a time-out per receive: a server that sends a byte now and then would otherwise
// hold the probe for as long as it likes.
bool ReceiveUpTo(Socket& socket, std::vector<uint8_t>& buffer, size_t want, Deadline deadline) {
    uint8_t scratch[1024];
    while (buffer.size() < want) {
        const int left = deadline.LeftMs();
        if (left == 0) return false;
        const size_t ask = std::min(want - buffer.size(), sizeof scratch);
        const long long got = socket.Receive(scratch, ask, left);
        if (got <= 0) return false;
        buffer.insert(buffer.end(), scratch, scratch + got);
    }
    return true;
}

// Takes the server count and the highest load from a server list packet. False when the packet
// is something else.
bool ReadServerList(const std::vector<uint8_t>& packet, ServerStatus& status) {
    const size_t e = packet[0] == C2 ? 1 : 0;
    if (packet.size() < 6 + e || packet[2 + e] != 0xF4 || packet[3 + e] != 0x06) return false;
    status.serverCount = packet[4 + e] * 256 + packet[5 + e];
    // A count larger than the packet holds reads only the entries present.
    for (size_t j = 0; j < static_cast<size_t>(status.serverCount); ++j) {
        const size_t at = 8 + e + 4 * j;
        if (at >= packet.size()) break;
        status.maxLoad = std::max<int32_t>(status.maxLoad, packet[at]);
    }
    return true;
}

// Connects, reads the greeting, asks for the server list and reads it, all of it after the
// connect within one deadline.
void ProbeGameServer(std::string_view address, int32_t port, const ProbeTimeouts& timeouts,
                     ServerStatus& status) {
    Socket socket = TcpConnect(address, port, timeouts.connectMs, status.pingMs);
    if (!socket.IsOpen()) return;
    status.state = ServerState::Up;
    const Deadline deadline = Deadline::In(timeouts.exchangeMs);
    std::vector<uint8_t> packet;
    if (!ReadPacket(socket, packet, deadline)) return;
    if (!socket.SendAll(ListRequest, sizeof ListRequest)) return;
    for (int i = 0; i < ListPacketsRead; ++i) {
        if (!ReadPacket(socket, packet, deadline)) return;
        if (ReadServerList(packet, status)) return;
    }
}

// A JSON number as an int32, truncated toward zero and held inside the type's range.
int32_t TruncateToInt32(double value) {
    constexpr double Low = std::numeric_limits<int32_t>::min();
    constexpr double High = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(value), Low, High));
}

}  // namespace

Socket TcpConnect(std::string_view host, int32_t port, int timeoutMs, int32_t& pingMs) {
    int64_t connectMs = 0;
    Socket socket = ConnectTcp(std::string(host), port, timeoutMs, connectMs);
    if (socket.IsOpen()) pingMs = static_cast<int32_t>(std::min<int64_t>(connectMs, INT32_MAX));
    return socket;
}

bool ReadPacket(Socket& socket, std::vector<uint8_t>& buffer, Deadline deadline) {
    buffer.clear();
    if (!ReceiveUpTo(socket, buffer, 1, deadline)) return false;
    if (buffer[0] != C1 && buffer[0] != C2) return false;
    const size_t header = buffer[0] == C1 ? 2 : 3;
    if (!ReceiveUpTo(socket, buffer, header, deadline)) return false;
    const size_t total = header == 2 ? buffer[1] : buffer[1] * 256 + buffer[2];
    if (total < 3) return false;
    return ReceiveUpTo(socket, buffer, total, deadline);
}

ServerStatus QueryServerStatus(std::string_view address, int32_t port, WideView base,
                               const ProbeTimeouts& timeouts) {
    ServerStatus status;
    const bool webAddress = IsWebAddress(address);
    // A web address names the service site; its host runs the game server as well, so the load
    // row is filled from there too.
    const std::string host = GameServerHost(address);
    if (!host.empty()) {
        try {
            ProbeGameServer(host, port, timeouts, status);
        } catch (const std::exception&) {
            // A web address is still judged by its status document.
            if (!webAddress) return ServerStatus();
            status = ServerStatus();
        }
    }
    if (base.empty()) return status;
    bool read = false;
    try {
        const int64_t start = MonotonicMilliseconds();
        std::string body;
        try {
            body = HttpGetText(base, StatusDocumentPath, StatusLimit, {.compressed = true});
        } catch (const HttpError& error) {
            // An answer of another status, or one too large, is still an answer.
            status.serviceAnswered = !error.unreachable;
            throw;
        }
        status.serviceAnswered = true;
        const int64_t elapsed = MonotonicMilliseconds() - start;
        const JsonValue document = ParseJson(body);
        read = true;
        // The service's own answer time is the ping of a web address whose game port did not
        // answer.
        if (webAddress && status.state != ServerState::Up) {
            status.pingMs = static_cast<int32_t>(std::min<int64_t>(elapsed, INT32_MAX));
        }
        const JsonValue& players = Get(document, "players");
        if (players.type == JsonType::Number) status.players = TruncateToInt32(players.number);
    } catch (const std::exception&) {
        // Whatever was learnt before the failure stands.
    }
    if (webAddress) {
        // The service is the server there: while it does not answer, a game port that does
        // makes nothing online.
        status.state = read ? ServerState::Up : ServerState::Down;
        if (!read) status.pingMs = -1;
    }
    return status;
}

}  // namespace launcher
