/*
 * Serves raw answers from one worker thread that accepts a connection, reads its head, sends what
 * the handler returns and closes it. The constructor listens before it starts the thread, so
 * clients can connect as soon as it returns. Waits for connections and request bytes are cut into
 * short polls, which lets the thread notice `stopping` and the destructor join it.
 */
#include "support/RawServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace launcher::test {

namespace {

constexpr int PollMs = 50;
// Checked before each read, so a head can pass it by up to 4095 bytes; one that reaches it without
// a blank line counts as empty.
constexpr size_t HeadLimit = 65536;

// Reads up to the blank line that ends the head; empty when the client went away first.
std::string ReadHead(int socket, const std::atomic<bool>& stopping) {
    std::string head;
    char buffer[4096];
    while (!stopping && head.size() < HeadLimit) {
        pollfd wait{socket, POLLIN, 0};
        if (::poll(&wait, 1, PollMs) <= 0) continue;
        const ssize_t read = ::recv(socket, buffer, sizeof buffer, 0);
        if (read <= 0) return {};
        head.append(buffer, static_cast<size_t>(read));
        // The whole head is searched because the blank line may be split between two reads. Bytes
        // after it are dropped, so a handler never sees a request body.
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) return head.substr(0, end);
    }
    return {};
}

void SendAll(int socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part: after 4 of 10 bytes the next starts at offset 4.
        // MSG_NOSIGNAL turns a client that has gone into an error here instead of a SIGPIPE that
        // would end the test program.
        const ssize_t wrote = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return;
        sent += static_cast<size_t>(wrote);
    }
}

}  // namespace

struct RawServer::Impl {
    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;

    void Serve() {
        while (!stopping) {
            pollfd wait{listener, POLLIN, 0};
            if (::poll(&wait, 1, PollMs) <= 0) continue;
            const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            const std::string head = ReadHead(socket, stopping);
            // An empty head gets no answer, just a closed connection.
            if (!head.empty()) SendAll(socket, handler(head));
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
    }
};

RawServer::RawServer(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at zero in the address, so the system picks a free one and getsockname
    // reads it back.
    if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 16) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (impl_->listener >= 0) ::close(impl_->listener);
        throw std::runtime_error("the raw server cannot listen");
    }
    impl_->port = ntohs(address.sin_port);
    // The handler runs on this thread, so state it shares with the test needs its own
    // synchronization.
    impl_->thread = std::thread([this] { impl_->Serve(); });
}

RawServer::~RawServer() {
    // The listener is closed only after the join, since the thread polls it until then. A handler
    // still at work is waited for.
    impl_->stopping = true;
    impl_->thread.join();
    ::close(impl_->listener);
}

std::string RawServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace launcher::test
