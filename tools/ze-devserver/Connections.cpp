/*
 * Finds this process's sockets by walking /proc/self/fd and comparing the address and port at
 * their ends. SocketOf picks the one whose ends match a request, and HangUpConnectionsOn shuts
 * down those accepted on a port. Both go through ForEachConnectionOn, which filters by local port
 * and leaves the check of the peer to its visitor.
 */
#include "ze-devserver/Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace launcher::dev {

namespace {

// The address and port at one end of a socket, as text and number.
bool EndOf(int fd, bool peer, std::string& address, int& port) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    // Fails for descriptors that are not sockets, such as open files, which the walk meets too.
    if ((peer ? ::getpeername(fd, any, &size) : ::getsockname(fd, any, &size)) != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    address = text;
    return true;
}

// Calls `visit` with every connected socket of this process whose local end is on `port`.
template <typename Visit>
void ForEachConnectionOn(int port, Visit visit) {
    std::error_code error;
    for (std::filesystem::directory_iterator each("/proc/self/fd", error), end;
         !error && each != end; each.increment(error)) {
        int fd = -1;
        const std::string name = each->path().filename().string();
        std::from_chars(name.data(), name.data() + name.size(), fd);
        std::string address;
        int localPort = 0;
        if (fd >= 0 && EndOf(fd, false, address, localPort) && localPort == port) visit(fd);
    }
}

}  // namespace

int SocketOf(const httplib::Request& request) {
    int found = -1;
    // A client in this same process has its end listed as well: with server port 8080 and client
    // port 50000, only the server's end has 8080 as its local port.
    ForEachConnectionOn(request.local_port, [&](int fd) {
        std::string address;
        int port = 0;
        if (EndOf(fd, true, address, port) && port == request.remote_port &&
            address == request.remote_addr) {
            found = fd;
        }
    });
    return found;
}

void HangUp(int socket) {
    // Shutdown leaves the descriptor open for its owner to close, so its number is not reused
    // meanwhile.
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void HangUpConnectionsOn(int port) {
    ForEachConnectionOn(port, [](int fd) {
        std::string address;
        int peerPort = 0;
        // The listening socket is on this port too, but it has no peer and so is left alone.
        if (EndOf(fd, true, address, peerPort)) HangUp(fd);
    });
}

}  // namespace launcher::dev
