// A local HTTP server for the demo and the tests: serves a published tree from a folder and can
// make chosen paths misbehave (error statuses, stalls, cut, wrong, endless, compressed or slow
// bodies, dropped links).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Files.h"

namespace launcher::dev {

// How a fault bends the answer to a request. A stall that ends because its time passed goes on
// with the ordinary answer; one that ends because the server stops or the client hangs up closes
// the connection, so Stop never waits for a stall.
enum class FaultKind {
    Status,     // answers with the status code `value` (500 when 0) and a small body
    Stall,      // sends nothing for `value` ms (0: until the server stops)
    StallBody,  // sends the head with the full length and half the body, then stalls likewise
    Cut,        // announces the full length, sends only `value` bytes of the body and closes
    Short,      // serves the body less its last byte, with a length that matches
    Long,       // serves the body and one extra byte, with a length that matches
    Corrupt,    // full length, the byte at offset `value` flipped (the last byte when beyond)
    Slow,       // sends the body at `value` bytes per second
    Drop,       // closes the connection without any answer
    Grow,       // announces no length, sends the body and then `value` more bytes (0: without end)
    Gzip,       // sends the body gzip-compressed with "Content-Encoding: gzip", whatever was asked
    NoRange,    // answers a request for a range with 200 and the whole body, as servers without
                // range support do
    RefuseRange,  // answers a request for a range with 416, as a server whose file is shorter
                  // does; a request without one is answered as usual
    OneRange,     // answers a request for several ranges with 416 when `value` is 416, else with
                  // 200 and the whole body, as servers and CDNs that serve one range only do
};

struct Fault {
    FaultKind kind = FaultKind::Status;
    int64_t value = 0;
    int64_t times = -1;  // how many more requests it affects; negative: every one
};

// "status", "stall", "stall-body", "cut", "short", "long", "corrupt", "slow", "drop", "grow",
// "gzip", "no-range", "refuse-range", "one-range".
std::optional<FaultKind> ParseFaultKind(std::string_view name);
std::string_view FaultKindName(FaultKind kind);

// A fault from its kind name and the optional decimal texts of its value and times (empty when
// not given); throws std::invalid_argument when a part is unknown or out of range.
Fault MakeFault(std::string_view kind, std::string_view value, std::string_view times);

// "PATH=KIND[:VALUE[:TIMES]]" as the program's --fault option takes it; throws
// std::invalid_argument.
std::pair<std::string, Fault> ParseFaultSpec(std::string_view option);

// One request as a route handler sees it.
struct Request {
    std::string method;
    std::string target;                          // as received: still encoded, with the query
    std::string path;                            // percent-decoded, without the query
    std::map<std::string, std::string> query;    // decoded parameters ("+" read as a space)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int remotePort = 0;  // the client's side of the connection: one port per connection
};

// The answer a route handler fills in: `body`, or the content of `file` when that is set.
struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::map<std::string, std::string> headers;  // further header fields, such as "Location"
    std::string body;
    Path file;
};

using RouteHandler = std::function<void(const Request&, Response&)>;

// The server, over cpp-httplib, with a pool of workers and keep-alive connections. Paths under
// "/_dev/" are its control endpoints, never faulted nor counted; their parameters go in the query
// string, and a POST may come without a body:
//   POST /_dev/fault?path=P&kind=K[&value=V][&times=N]   sets a fault as SetFault does
//   POST /_dev/clear                                       removes every fault
//   GET  /_dev/hits?path=P                                 the hit count of P, in decimal
//   GET  /_dev/bytes[?path=P]                              BytesSent(P), in decimal
// Every other request is counted, recorded, bent by the fault that matches its path, and answered
// by the answer set for it, else its route, else (GET and HEAD) with the bytes of the file of that
// name under the root. A file is sent with an ETag (its size and change time) and Last-Modified,
// and a Range is answered with 206 and that part, unless an If-Range names another version. A ".." component, or a name that leads outside the root through a link, is
// refused with 403.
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
    // Requests received for exactly this decoded path, whatever their answer.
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::dev
