// A loopback HTTP server that answers each request with the bytes a handler makes of its head,
// as they are, then closes the connection: for answers no server library would send, such as a
// length past any file.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace launcher::test {

class RawServer {
public:
    // Gets the request's head (request line and fields, without the blank line) and gives the
    // whole answer: status line, fields, blank line and body.
    using Handler = std::function<std::string(const std::string& head)>;

    // Starts on a free port of 127.0.0.1, answering one connection at a time.
    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // "http://127.0.0.1:PORT", without a final "/".
    std::string BaseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test
