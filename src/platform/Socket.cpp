/*
 * Opens TCP connections and moves bytes over them, with poll supplying the time-outs. ConnectTcp
 * resolves the name, then hands ConnectOne one address after another with what is left of a shared
 * Deadline. A socket is non-blocking only while it connects; after that SendAll blocks, and
 * Receive first waits in WaitFor. Socket owns its descriptor, with -1 standing for none, and
 * failed system calls come back as return values.
 */
#include "platform/Socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Files.h"

namespace launcher {

namespace {

// Waits until `events` are reported on `fd` or `timeoutMs` has passed, resuming after signals.
// The reported events, or 0 on a time-out or an error.
short WaitFor(int fd, short events, int timeoutMs) {
    const int64_t deadline = MonotonicMilliseconds() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        pollfd entry{fd, events, 0};
        // Worked out anew on each round, so signals do not lengthen the wait: interrupted 200 ms
        // into 500, it polls again for 300.
        const int64_t left = deadline - MonotonicMilliseconds();
        const int ready = ::poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
        // Poll reports POLLERR and POLLHUP unasked, so the result can lack the events asked for.
        if (ready > 0) return entry.revents;
        if (ready == 0 || errno != EINTR) return 0;
    }
}

bool SetNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// Connects one resolved address within the time-out; the socket, or -1.
int ConnectOne(const addrinfo& address, int timeoutMs, int64_t& connectMs) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) return -1;
    if (SetNonBlocking(fd, true)) {
        const int64_t start = MonotonicMilliseconds();
        bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            // A refused or failed attempt also wakes the wait; the socket's error tells them apart.
            const short events = WaitFor(fd, POLLOUT, timeoutMs);
            int error = 0;
            socklen_t length = sizeof error;
            connected = (events & POLLOUT) &&
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        // SendAll needs blocking mode: on a non-blocking socket a full send buffer would give
        // EAGAIN, which it takes as failure. `connectMs` is written on success only.
        if (connected && SetNonBlocking(fd, false)) {
            connectMs = MonotonicMilliseconds() - start;
            return fd;
        }
    }
    ::close(fd);
    return -1;
}

}  // namespace

Deadline Deadline::In(int ms) { return Deadline{MonotonicMilliseconds() + std::max(ms, 0)}; }

int Deadline::LeftMs() const {
    return static_cast<int>(std::clamp<int64_t>(atMs - MonotonicMilliseconds(), 0, INT32_MAX));
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    // Moving a socket onto itself would otherwise close the descriptor it is to keep.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool Socket::SendAll(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // May take only part of the data; the loop then goes on from the first unsent byte.
        const ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

long long Socket::Receive(void* buffer, size_t size, int timeoutMs) {
    if (fd_ < 0 || WaitFor(fd_, POLLIN, timeoutMs) == 0) return -1;
    for (;;) {
        // The wait reported bytes or the end, so this does not block.
        const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

void Socket::Close() {
    if (fd_ >= 0) ::close(fd_);
    // A second Close, or the destructor after it, must not close a number the system may have
    // given out again.
    fd_ = -1;
}

Socket ConnectTcp(const std::string& host, int port, int timeoutMs, int64_t& connectMs) {
    if (port < 1 || port > 65535) return Socket();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        return Socket();
    }
    // Starts after the name is resolved. With 3000 ms, a first address that takes 2000 leaves the
    // next at most 1000.
    const Deadline deadline = Deadline::In(timeoutMs);
    int fd = -1;
    for (const addrinfo* address = list; address && fd < 0 && deadline.LeftMs() > 0;
         address = address->ai_next) {
        fd = ConnectOne(*address, deadline.LeftMs(), connectMs);
    }
    ::freeaddrinfo(list);
    return Socket(fd);
}

}  // namespace launcher
