// HTTP/1.1 and HTTPS exchanges over libcurl: certificate checks, gzip and deflate when asked for,
// bodies bounded in size and speed, no proxy, redirects that never leave HTTPS for HTTP (nor the
// request's origin when it asks), and connections kept alive in one pool that every thread
// of the process shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace launcher {

// How every exchange is made. Each phase has its own time-out: the name lookup `lookupMs`, the TCP
// connect `connectMs` (every address tried included); the TLS handshake, the request and the
// answer are abandoned once nothing has moved for `receiveMs`.
struct HttpSettings {
    long connectMs = 5000;
    long receiveMs = 30000;
    long lookupMs = 5000;
    // A PEM file of the certificates to trust in place of the system's; empty: the system's
    // (SystemCertificateStore).
    std::string trustedCertificates = {};
    // A body that stays slower than `lowSpeedBytesPerSecond` for `lowSpeedMs` is a stalled
    // server: the exchange ends, and the caller may try again. Each byte restarts the receive
    // time-out, so without this a trickle could hold a download for ever. 0 ms: no such limit.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedMs = 15000;
};

// Prepares the library once, before any thread makes a request; the settings stay as given.
void OpenHttp(const HttpSettings& settings = {});
void CloseHttp();

// Caps the body bytes every exchange of the process receives, all together, at this many per
// second (0: no cap). May change while exchanges run; they follow within a fraction of a second.
// While a cap holds, a body slower than the settings' minimum speed is not ended for it: the cap
// is what slows it.
void SetHttpRateLimit(uint64_t bytesPerSecond);
uint64_t HttpRateLimit();

// The parts of an absolute http or https address.
struct HttpUrlParts {
    std::string scheme;  // "http" or "https"
    std::string host;    // IPv6 addresses in brackets
    int port = 0;        // the written port, else the scheme's default
    std::string path;    // as written; "" or beginning with "/"
};

// False when the text is not an http or https address with a host of at most 255 and a path of
// at most 1023 characters.
bool ParseHttpUrl(const std::string& url, HttpUrlParts& parts);

// Where an exchange stopped short: before the answer's head, in its body, at a redirect from
// HTTPS to HTTP, which is refused wherever it comes in a chain of redirects, at a redirect to
// another origin that the request refuses, at a body larger than the request's limit, or at a
// body slower than the settings' minimum speed.
enum class HttpFault {
    None,
    Head,
    Body,
    InsecureRedirect,
    OtherOriginRedirect,
    TooLarge,
    TooSlow,
};

struct HttpOutcome {
    int status = 0;              // the final answer's status; 0 when none arrived
    HttpFault fault = HttpFault::None;
    int code = 0;                // the library's error number when `fault` is set
    bool unreachable = false;    // time-out, unknown host, refused or broken connection
    bool stoppedBySink = false;  // the sink asked to stop; not a fault
    bool stopped = false;        // the request's stop flag was raised; not a fault
};

// Receives the body piece by piece; false ends the transfer at once.
using HttpPieceSink = std::function<bool(const char* data, size_t size)>;

// What the final answer's head said, filled in before the first byte of its body reaches the sink.
struct HttpHead {
    int status = 0;
    int64_t contentLength = -1;   // -1 when not given
    std::string etag;             // the ETag field as written, quotes included; empty when none
    std::string lastModified;     // the Last-Modified field; empty when none
    int64_t rangeStart = -1;      // a 206 answer's Content-Range: its first byte, else -1
    int64_t rangeTotal = -1;      // and the whole size, -1 when it says "*" or is not there
    std::string contentType;      // the Content-Type field as written; empty when none
};

// How one exchange is made.
struct HttpRequestOptions {
    bool post = false;           // POST `body`, else GET
    std::string_view body = {};  // sent as application/json when not empty
    // An answer other than 200 (or 206 to a range asked for) ends the exchange before its body is
    // read: no byte of it reaches the sink.
    bool onlyOk = false;
    // Asks for the body from this byte on ("Range: bytes=N-"); -1: the whole body. `ifRange`, when
    // not empty, is sent as If-Range, so that a server whose file changed answers 200 with all of it.
    int64_t rangeFrom = -1;
    std::string_view ifRange = {};
    // Asks for these spans instead, as "Range: bytes=" + `ranges` ("0-99,200-299"): a server may
    // answer 206 with one part or with multipart/byteranges, or 200 with the whole body.
    std::string_view ranges = {};
    // Filled in with the final answer's head before its body reaches the sink.
    HttpHead* head = nullptr;
    // Once the request is out, ends the exchange when nothing has moved for this long, in place
    // of the settings' receive time-out: a caller with another server to turn to waits less.
    // 0: the settings' time-out.
    long stallMs = 0;
    // Asks for gzip or deflate and gives the sink the decoded bytes. Else nothing is asked for and
    // nothing decoded: a body the server encoded anyway reaches the sink as it came.
    bool compressed = false;
    // The most body bytes the sink is given. An answer whose Content-Length is larger ends at its
    // head (compared only when nothing is decoded, as the length counts encoded bytes); a body
    // that grows past the limit ends there, its bytes up to the limit given to the sink.
    uint64_t limit = UINT64_MAX;
    // A redirect is followed only when it keeps the request's scheme, host and port, at every
    // hop: a request that carries something for this server alone goes nowhere else.
    bool sameOrigin = false;
    // Raised from another thread to end the exchange within a fraction of a second, whatever
    // phase it is in: the name lookup, a connect, a server that sends nothing.
    const std::atomic<bool>* stop = nullptr;
    // Told, at least once a second while the body is awaited or arrives, how many more body bytes
    // came since it was last told; false ends the exchange as too slow (HttpFault::TooSlow). A
    // caller with other servers to turn to holds a transfer to more than the settings' minimum
    // speed this way, whether or not a cap holds.
    const std::function<bool(uint64_t moreBytes)>* keepsUp = nullptr;
};

// Sends one request to `url` (already encoded) with the User-Agent "VoZodevozo/2.0" and
// "Cache-Control: no-cache". Redirects are followed. An exception thrown by the sink ends the
// transfer and leaves this function unchanged.
HttpOutcome HttpExchange(const std::string& url, const HttpRequestOptions& options,
                         const HttpPieceSink& sink);

}  // namespace launcher
