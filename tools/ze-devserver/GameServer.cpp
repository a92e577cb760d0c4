/*
 * Builds the packets of a scripted game server and plays them to one connection after another on a
 * single background thread. The constructor opens the listener and a wake pipe and starts Run,
 * which accepts a connection and hands it to Serve to greet, read and answer. Each wait for input
 * or for a trickle gap also watches the pipe, so the destructor can end the thread by writing one
 * byte to it. The script is constant, and the counters are atomic because other threads may read
 * them while the thread serves.
 */
#include "ze-devserver/GameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace launcher::dev {

namespace {

// The same bytes as C1Packet gives for the body F4 06: two bytes of body and two of header make
// the length byte 04.
constexpr std::string_view ListRequest("\xC1\x04\xF4\x06", 4);

// False when the launcher went away; there is nothing more to say then.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed connection an error result; without it SIGPIPE could end the
        // whole process. send may take only part of the bytes, so the loop drops what was taken
        // and tries again with the rest.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

}  // namespace

std::string C1Packet(std::string_view body) {
    // The length byte counts the two header bytes too, so 253 bytes of body give 255, the most it
    // can hold.
    if (body.size() > 253) throw std::invalid_argument("C1 body too long");
    return std::string{'\xC1', static_cast<char>(body.size() + 2)} + std::string(body);
}

std::string C2Packet(std::string_view body) {
    const size_t total = body.size() + 3;
    if (total > 0xFFFF) throw std::invalid_argument("C2 body too long");
    // The total includes the three header bytes and goes high byte first: a list of three loads
    // has a 16-byte body, total 19, and begins C2 00 13.
    return std::string{'\xC2', static_cast<char>(total >> 8), static_cast<char>(total & 0xFF)} +
           std::string(body);
}

// The explicit length is needed because the body begins with a zero byte, at which a plain C
// string would end. The packet is C1 04 00 01.
std::string GreetingPacket() { return C1Packet(std::string("\x00\x01", 2)); }

std::string ServerListPacket(bool c2, const std::vector<uint8_t>& loads, int claimedCount) {
    // A claimed count changes only the count field; the entries still follow `loads`, so the two
    // can be made to disagree.
    const int count = claimedCount < 0 ? static_cast<int>(loads.size()) : claimedCount;
    std::string body = {'\xF4', '\x06', static_cast<char>(count >> 8), static_cast<char>(count)};
    for (size_t j = 0; j < loads.size(); ++j) {
        // Index, load and a zero byte, with the index high byte first: loads 35 and 60 become 00
        // 00 23 00 and 00 01 3C 00.
        body += {static_cast<char>(j >> 8), static_cast<char>(j), static_cast<char>(loads[j]), 0};
    }
    return c2 ? C2Packet(body) : C1Packet(body);
}

GameServerScript ListScript(std::string_view framing, const std::vector<uint8_t>& loads) {
    // Both answers stay empty and hangUp false, so a connection is accepted and held open without
    // a byte until the other side closes it.
    if (framing == "silent") return {};
    if (framing != "c1" && framing != "c2") {
        throw std::invalid_argument("a game server list is c1, c2 or silent: " +
                                    std::string(framing));
    }
    // In C1 framing 62 loads still fit (4 + 4 * 62 = 252 bytes of body), and 63 make C1Packet
    // throw.
    return {GreetingPacket(), ServerListPacket(framing == "c2", loads)};
}

GameServer::GameServer(GameServerScript script, const std::string& host, int port)
    : script_(std::move(script)) {
    if (port < 0 || port > 65535) throw std::runtime_error("bad game server port");
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    sockaddr* address = nullptr;
    socklen_t length = 0;
    // inet_pton reads numeric addresses only and looks up no names, so "localhost" ends in the
    // exception below.
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        address = reinterpret_cast<sockaddr*>(&v4);
        length = sizeof v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        address = reinterpret_cast<sockaddr*>(&v6);
        length = sizeof v6;
    } else {
        throw std::runtime_error("the game server stand-in needs a numeric address: " + host);
    }
    listener_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // A chosen port is free again at once after an earlier run's connections.
    const bool listening =
        listener_ >= 0 &&
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(listener_, address, length) == 0 &&
        ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, address, &length) == 0 &&
        ::pipe2(wake_, O_CLOEXEC) == 0;
    if (!listening) {
        // Taken before close, which may change errno. The listener is closed by hand because the
        // destructor does not run for an object whose constructor throws.
        const std::string reason = std::strerror(errno);
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("the game server stand-in cannot listen on " + host + ":" +
                                 std::to_string(port) + ": " + reason);
    }
    port_ = ntohs(address->sa_family == AF_INET ? v4.sin_port : v6.sin6_port);
    // Started last, since Run uses the listener and the pipe at once.
    thread_ = std::thread([this] { Run(); });
}

GameServer::~GameServer() {
    const char stop = 1;
    // The byte is never read, so the pipe stays readable and every later wait ends at once too.
    // The descriptors are closed only after the join, because the thread polls them until then.
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool GameServer::WaitReadable(int fd) {
    for (;;) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The pipe is checked first, so a stop wins over input that is ready at the same moment.
        if (ready < 0 || entries[1].revents != 0) return false;
        // Any event counts, also a hang-up or an error, so that the accept or recv that follows
        // finds out what happened.
        if (entries[0].revents != 0) return true;
    }
}

bool GameServer::Pause(int ms) {
    pollfd entry{wake_[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, ms);
    return ready == 0 || (ready < 0 && errno == EINTR);
}

void GameServer::Run() {
    while (WaitReadable(listener_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        Serve(connection);
        ::close(connection);
    }
}

bool GameServer::Send(int connection, std::string_view bytes) {
    if (script_.trickleMs <= 0) return SendAll(connection, bytes);
    for (const char byte : bytes) {
        // The pause comes before each byte, the first included: a 4-byte greeting at 50 ms takes
        // about 200 ms.
        if (!Pause(script_.trickleMs) || !SendAll(connection, std::string_view(&byte, 1))) return false;
    }
    return true;
}

void GameServer::Serve(int connection) {
    if (!Send(connection, script_.onConnect) || script_.hangUp) return;
    std::string received;
    bool answered = false;
    // Reads until the launcher closes the connection, answering the list request once.
    while (WaitReadable(connection)) {
        char scratch[256];
        const ssize_t got = ::recv(connection, scratch, sizeof scratch, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        received.append(scratch, static_cast<size_t>(got));
        // The whole input is searched, so a request split over two reads, such as C1 04 and then
        // F4 06, is still found. Later requests on the connection are read but neither answered
        // nor counted.
        if (!answered && received.find(ListRequest) != std::string::npos) {
            answered = true;
            ++listRequests_;
            // The result can be ignored: after a stop or a lost connection, the next wait or recv
            // ends the loop.
            Send(connection, script_.onListRequest);
        }
    }
}

}  // namespace launcher::dev
