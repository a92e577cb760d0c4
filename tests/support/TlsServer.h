// An HTTPS server on loopback for tests, with a self-signed certificate made when it starts: the
// client trusts it through the certificate file, and can be made to wait in the TLS handshake.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "support/TempFolder.h"

namespace launcher::test {

class TlsServer {
public:
    // Answers GET requests with `answer`, which fills in the status, the fields and the body.
    struct Answer {
        int status = 200;
        std::string location;  // a Location field when not empty
        std::string body;
    };
    using Handler = std::function<Answer(const std::string& path)>;

    // Starts on a free port of 127.0.0.1; every TLS handshake waits `handshakeDelayMs` first.
    explicit TlsServer(Handler handler, int handshakeDelayMs = 0);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:PORT", without a final "/".
    std::string BaseUrl() const;
    // The PEM file of the server's certificate, for the client to trust.
    const Path& Certificate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test
