/*
 * Listens on a loopback port and plays a script to the connections, one at a time, on its own
 * thread. Run accepts a connection and Serve sends the opening bytes, then answers the first list
 * request it finds. Both block only in WaitReadable, which also watches a wake pipe; the
 * destructor writes to that pipe to end the thread. The packet functions build the bytes a script
 * can send.
 */
#include "support/GameServerStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace launcher::test {

namespace {

// The same bytes C1Packet makes from the body F4 06: the marker, the total length 4, then the
// body.
constexpr std::string_view ListRequest("\xC1\x04\xF4\x06", 4);

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error; otherwise SIGPIPE could end the whole test program.
void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the launcher went away; nothing more to say
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

}  // namespace

std::string C1Packet(std::string_view body) {
    // The length byte also counts the two header bytes, so 253 + 2 = 255 is the most it can hold.
    if (body.size() > 253) throw std::invalid_argument("C1 body too long");
    return std::string{'\xC1', static_cast<char>(body.size() + 2)} + std::string(body);
}

// Has a two-byte length, high byte first, that includes the three header bytes. A body of 300
// bytes gives 303, or 0x012F, sent as 01 2F.
std::string C2Packet(std::string_view body) {
    const size_t total = body.size() + 3;
    if (total > 0xFFFF) throw std::invalid_argument("C2 body too long");
    return std::string{'\xC2', static_cast<char>(total >> 8), static_cast<char>(total & 0xFF)} +
           std::string(body);
}

// The length 2 is given because the text begins with a zero byte, where a plain C string would
// end.
std::string GreetingPacket() { return C1Packet(std::string("\x00\x01", 2)); }

// Each load becomes four bytes: its index, high byte first, the load and a zero. A claimedCount of
// 0 or more replaces the real count in the header, which lets a test announce more or fewer
// servers than follow. As a C1 packet the list holds at most 62 entries, 4 + 62 * 4 = 252 bytes;
// one more makes C1Packet throw.
std::string ServerListPacket(bool c2, const std::vector<uint8_t>& loads, int claimedCount) {
    const int count = claimedCount < 0 ? static_cast<int>(loads.size()) : claimedCount;
    std::string body = {'\xF4', '\x06', static_cast<char>(count >> 8), static_cast<char>(count)};
    for (size_t j = 0; j < loads.size(); ++j) {
        body += {static_cast<char>(j >> 8), static_cast<char>(j), static_cast<char>(loads[j]), 0};
    }
    return c2 ? C2Packet(body) : C1Packet(body);
}

GameServerStandIn::GameServerStandIn(GameServerScript script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so bind picks a free one, and getsockname writes it back into
    // `address` for port_.
    socklen_t length = sizeof address;
    const bool listening =
        listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::pipe2(wake_, O_CLOEXEC) == 0;
    if (!listening) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("the game server stand-in cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

GameServerStandIn::~GameServerStandIn() {
    // The thread uses these descriptors until it ends, so the order is wake, join, then close.
    const char stop = 1;
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool GameServerStandIn::WaitReadable(int fd) {
    for (;;) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The wake byte is never read, so the pipe stays readable: the wait in Serve fails first,
        // then the one in Run, and the thread ends.
        if (ready < 0 || entries[1].revents != 0) return false;
        // A hang-up or an error counts as readable too; the accept or recv that follows then
        // reports it.
        if (entries[0].revents != 0) return true;
    }
}

void GameServerStandIn::Run() {
    while (WaitReadable(listener_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        Serve(connection);
        ::close(connection);
    }
}

void GameServerStandIn::Serve(int connection) {
    SendAll(connection, script_.onConnect);
    if (script_.hangUp) return;
    std::string received;
    bool answered = false;
    // Reads until the launcher closes the connection, answering the list request once.
    while (WaitReadable(connection)) {
        char scratch[256];
        const ssize_t got = ::recv(connection, scratch, sizeof scratch, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        received.append(scratch, static_cast<size_t>(got));
        // Searches everything received so far, so a request split over two reads is still found.
        if (!answered && received.find(ListRequest) != std::string::npos) {
            answered = true;
            ++listRequests_;
            SendAll(connection, script_.onListRequest);
        }
    }
}

}  // namespace launcher::test
