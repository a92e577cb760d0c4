// The server-status probe against a game server on loopback that sends the input's bytes as soon
// as the probe connects and then ends its side: greeting, list request, list, all through the
// real socket code. The probe must end promptly (no wait once the bytes run out) with values in
// their ranges.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

#include "FuzzSupport.h"
#include "services/ServerStatus.h"

namespace launcher {
namespace {

// Listens once on a free loopback port for the whole run.
int Listener(int& port) {
    static int fd = -1;
    static int listening = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        fuzz::Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                        ::listen(fd, 4) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                    "the stand-in can listen");
        listening = ntohs(address.sin_port);
    }
    port = listening;
    return fd;
}

// Serves one connection: sends `bytes`, ends its side, and reads until the probe hangs up.
void Serve(int listener, std::string_view bytes) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    while (!bytes.empty()) {
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    ::shutdown(connection, SHUT_WR);
    char scratch[256];
    while (::recv(connection, scratch, sizeof scratch, 0) > 0) {
    }
    ::close(connection);
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    int port = 0;
    const int listener = Listener(port);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::thread server(Serve, listener, bytes);
    // Long waits: the stand-in always ends its side, so a probe that waits for one is at fault.
    const ServerStatus status = QueryServerStatus("127.0.0.1", port, u"", ProbeTimeouts{10000, 10000});
    server.join();
    fuzz::Check(status.state == ServerState::Up, "the stand-in is online");
    fuzz::Check(status.pingMs >= 0, "its connect time is measured");
    fuzz::Check(status.serverCount >= 0 && status.serverCount <= 65535, "a count of two bytes");
    fuzz::Check(status.maxLoad >= -1 && status.maxLoad <= 255, "a load of one byte");
    fuzz::Check(status.players == -1, "no status document was asked for");
    return 0;
}
