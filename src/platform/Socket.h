// TCP connections over POSIX sockets for the game-server probe: connect with a time-out, send,
// receive with a time-out, close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace launcher {

// A moment on the monotonic clock by which a whole exchange must be over, however its bytes come.
struct Deadline {
    int64_t atMs = 0;  // in MonotonicMilliseconds()
    // The moment `ms` milliseconds from now.
    static Deadline In(int ms);
    // The milliseconds still left; 0 once the moment has come.
    int LeftMs() const;
};

// A connected TCP socket, closed when it goes out of scope.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Sends every byte; false on any error. A peer that went away raises no signal.
    bool SendAll(const void* data, size_t size);
    // Waits up to `timeoutMs` for incoming bytes and reads at most `size` of them: their count,
    // 0 when the peer closed the connection, -1 on an error or when nothing came in time.
    long long Receive(void* buffer, size_t size, int timeoutMs);
    void Close();

private:
    friend Socket ConnectTcp(const std::string& host, int port, int timeoutMs, int64_t& connectMs);
    explicit Socket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Resolves `host` (any address family) and tries its addresses in order until one accepts, all of
// them within `timeoutMs` together: an address that does not answer leaves the next only what
// is left. Gives that connection in blocking mode with `connectMs` set to how long its connect
// took (monotonic clock); a socket that is not open when no address connected in time, the name
// did not resolve or the port is outside 1..65535. Resolving the name is left to the system's
// own time-outs.
Socket ConnectTcp(const std::string& host, int port, int timeoutMs, int64_t& connectMs);

}  // namespace launcher
