// A local HTTP server for the demo and the tests: serves a published tree from a folder and can
// make chosen paths misbehave (error statuses, stalls, cut, wrong, endless, compressed or slow
// bodies, dropped links).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "ze-devserver/Exchange.h"
#include "ze-devserver/Faults.h"

namespace launcher::dev {

// The server, over cpp-httplib, with a pool of workers and keep-alive connections. Paths under
// "/_dev/" are its control endpoints (ControlEndpoints.h), never faulted nor counted. Every other
// request is counted, recorded, bent by the fault that matches its path, and answered by the
// answer set for it, else its route, else (GET and HEAD) with the bytes of the file of that name
// under the root (PublishedTree.h). A file is sent with an ETag (its size and change time) and
// Last-Modified, and a Range is answered with 206 and that part, unless an If-Range names another
// version. A ".." component, or a name that leads outside the root through a link, is refused
// with 403.
class DevServer {
public:
    // `root` is a published tree: "content-url.txt" (optional) and "content/...".
    explicit DevServer(Path root);
    // Stops the server.
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Answers `method` requests for exactly `path` with the handler; a HEAD request takes the GET
    // route without its body. Routes are added before Start. This table is where endpoints other
    // than the published files belong; faults and hit counts apply to them as to files.
    void AddRoute(std::string method, std::string path, RouteHandler handler);

    // Binds host:port (0: any free port) and serves on background threads until Stop. Once only;
    // throws std::runtime_error when the root is missing or the address cannot be bound.
    void Start(const std::string& host = "127.0.0.1", int port = 0);
    // Wakes stalled and slow answers, closes every connection and joins the threads.
    void Stop();

    int Port() const;
    // The folder served, made canonical once started.
    const Path& Root() const;
    // "http://HOST:PORT", without a final "/".
    std::string BaseUrl() const;

    // Sets the fault of a decoded request path, replacing the one it had; a path ending in "*"
    // matches every path that begins with the rest. An exact fault wins over a prefix, a longer
    // prefix over a shorter one. An object ("/content/objects/...") also answers to the names the
    // tree's documents give it (see ObjectNames.h), here and in the counts and set answers below.
    void SetFault(const std::string& path, const Fault& fault);
    void ClearFaults();
    // Requests received for exactly this decoded path, or for every path when it is empty,
    // whatever their answer.
    int64_t Hits(const std::string& path) const;
    // Body bytes sent for exactly this decoded path, or for every path when it is empty: counted
    // as they are handed to the connection, so a client that has them finds them counted.
    int64_t BytesSent(const std::string& path = {}) const;
    // The last request received for exactly this decoded path, whatever its answer.
    std::optional<Request> LastRequest(const std::string& path) const;

    // Holds the head of every later answer (the control endpoints' aside) for `ms` milliseconds
    // before it goes out, as a server that far away costs one round trip per request; 0 holds
    // nothing. Faults apply after the hold.
    void SetLatency(int64_t ms);

    // Answers every later request for exactly `path`, whatever its method, with `status` and
    // `body` in place of its route or file, until another answer replaces it. Faults still apply.
    void SetAnswer(const std::string& path, int status, std::string body);
    // The same with the whole answer given: its content type and header fields too.
    void SetAnswer(const std::string& path, Response answer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::dev
