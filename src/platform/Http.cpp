#include "platform/Http.h"

#include "platform/CurlLibrary.h"
#include "platform/Ascii.h"
#include "platform/CertificateStore.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace launcher {

namespace {

using Clock = std::chrono::steady_clock;

// One session per process: set by OpenHttp before the first exchange, only read after.
HttpSettings Settings;
// The system's authorities, found by OpenHttp when the settings name none.
CertificateStore Authorities;

// The cap on the body bytes of every exchange together, shared as a schedule: each piece taken
// moves the moment the bytes so far are paid for on by its size over the rate, and its taker
// waits until then. A quiet spell lends up to RateBurst of bytes at once.
struct RateSchedule {
    std::atomic<uint64_t> bytesPerSecond{0};
    std::mutex lock;
    Clock::time_point paidUntil{};
};

// Process-wide on purpose: the cap holds for the exchanges of every thread together.
RateSchedule Rate;
constexpr std::chrono::milliseconds RateBurst{100};

// Where a request goes: the scheme and host in lower case, and the port, the scheme's default
// when none is written.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

struct Transfer;

// An easy handle and the multi handle it runs on, whose cache keeps the connections it made
// alive for the next exchange. Exchanges take one from the process's idle ones and give it back,
// so that all the threads of an update share a few connections: as many as run at once.
struct Connection {
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    Transfer* transfer = nullptr;  // the exchange running on this connection, if any
    std::string origin;            // of its last exchange: "scheme://host:port" as written
    ~Connection() {
        if (multi) Curl().multiCleanup(multi);
        if (handle) Curl().easyCleanup(handle);
    }
};

// The idle connections, the most recently used last. A pool that grew while many exchanges ran
// at once keeps at most IdleConnections of them.
struct ConnectionPool {
    std::mutex lock;
    std::vector<std::unique_ptr<Connection>> idle;
};

// Never destroyed: a thread still in an exchange while the process exits gives its connection
// back to a pool that is still there.
ConnectionPool& Connections = *new ConnectionPool;
constexpr size_t IdleConnections = 32;

// The written origin of an address: what comes before its path.
std::string_view WrittenOrigin(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t path = url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
    return url.substr(0, path);
}

// An idle connection, one that last went to the same origin when there is one, else a new one.
std::unique_ptr<Connection> TakeConnection(std::string_view url) {
    const std::string_view origin = WrittenOrigin(url);
    {
        std::lock_guard guard(Connections.lock);
        auto& idle = Connections.idle;
        for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
            if ((*it)->origin != origin) continue;
            std::unique_ptr<Connection> taken = std::move(*it);
            idle.erase(std::next(it).base());
            return taken;
        }
        if (!idle.empty()) {
            std::unique_ptr<Connection> taken = std::move(idle.back());
            idle.pop_back();
            taken->origin = origin;
            return taken;
        }
    }
    auto made = std::make_unique<Connection>();
    made->origin = origin;
    return made;
}

void GiveBack(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> surplus;
    std::lock_guard guard(Connections.lock);
    auto& idle = Connections.idle;
    idle.push_back(std::move(connection));
    if (idle.size() > IdleConnections) {
        // The least recently used goes, closed once the lock is released.
        surplus = std::move(idle.front());
        idle.erase(idle.begin());
    }
}

// How long the exchange waits for its sockets before it looks at its stop flag again.
constexpr int StopPollMs = 50;

struct Transfer {
    const HttpPieceSink* sink = nullptr;
    CURL* handle = nullptr;
    bool onlyOk = false;
    bool ranged = false;       // a range was asked for, so a 206 is as good as a 200
    HttpHead head;             // the head being received
    HttpHead* headOut = nullptr;
    long stallMs = 0;
    bool compressed = false;
    uint64_t limit = UINT64_MAX;
    uint64_t received = 0;  // body bytes given to the sink
    bool sameOrigin = false;
    Origin origin;  // of the request, when redirects must keep it
    bool headDone = false;
    bool stoppedBySink = false;
    const std::atomic<bool>* stop = nullptr;
    bool stopped = false;  // the stop flag ended the exchange
    bool refused = false;  // the answer was not 200 and its body is not wanted
    HttpFault refusal = HttpFault::None;  // why this side ended the exchange, if it did
    bool timedOut = false;
    std::string location;        // the Location field of the head being received
    // Where the current request stands before its answer: a hop starts with the name lookup, goes
    // on with the TCP connect once a socket is made, with the TLS handshake once one is connected,
    // and is ready when the request goes out (at once on a reused connection).
    Clock::time_point hopStart = Clock::now();
    Clock::time_point firstSocket;
    bool socketMade = false;
    bool tcpConnected = false;
    bool requestReady = false;
    std::vector<curl_socket_t> sockets;  // made for this exchange and still open
    // The last moment bytes moved either way, and the counts seen then.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = 0, lastUp = 0;
    // The last moment the body kept up with the minimum speed, and the bytes received by then.
    bool paced = false;
    Clock::time_point keptUp;
    curl_off_t keptUpDown = 0;
    const std::function<bool(uint64_t)>* keepsUp = nullptr;
    curl_off_t toldDown = 0;  // the body bytes `keepsUp` was told of
    std::exception_ptr error;

    void StartHop() {
        hopStart = Clock::now();
        socketMade = tcpConnected = requestReady = false;
    }
};

bool Elapsed(Clock::time_point since, Clock::time_point now, long ms) {
    return now - since > std::chrono::milliseconds(ms);
}

bool AnyConnected(const std::vector<curl_socket_t>& sockets) {
    for (const curl_socket_t socket : sockets) {
        sockaddr_storage peer {};
        socklen_t size = sizeof peer;
        if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0) return true;
    }
    return false;
}

// True once the body has stayed below the minimum speed for the time allowed, measured from the
// last moment it kept up: a burst fast enough moves that moment on, a trickle never does.
bool FallsBehind(Transfer& transfer, curl_off_t down, Clock::time_point now) {
    if (Settings.lowSpeedMs <= 0 || Rate.bytesPerSecond.load(std::memory_order_relaxed) > 0) return false;
    if (!transfer.paced) {
        transfer.paced = true;
        transfer.keptUp = now;
        transfer.keptUpDown = down;
        return false;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.keptUp).count();
    const curl_off_t bytes = down - transfer.keptUpDown;
    const curl_off_t due = static_cast<curl_off_t>(Settings.lowSpeedBytesPerSecond) * ms / 1000;
    if (bytes > 0 && bytes >= due) {
        transfer.keptUp = now;
        transfer.keptUpDown = down;
        return false;
    }
    return ms > Settings.lowSpeedMs;
}

// True once the request's stop flag was raised; the transfer remembers it.
bool StopRaised(Transfer& transfer) {
    if (transfer.stop && transfer.stop->load(std::memory_order_relaxed)) transfer.stopped = true;
    return transfer.stopped;
}

// Called at least once a second while a transfer lives: ends it once its current phase has run
// out of time, or once its body comes too slowly. The lookup and the TCP connect have time-outs
// of their own; from the TLS handshake on, the exchange ends once nothing has moved for the
// receive time-out.
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<Transfer*>(user);
    if (StopRaised(*transfer)) return 1;
    const Clock::time_point now = Clock::now();
    if (!transfer->requestReady && !transfer->tcpConnected) {
        if (!transfer->socketMade) {
            transfer->timedOut = Elapsed(transfer->hopStart, now, Settings.lookupMs);
        } else if (!AnyConnected(transfer->sockets)) {
            transfer->timedOut = Elapsed(transfer->firstSocket, now, Settings.connectMs);
        } else {
            transfer->tcpConnected = true;
            transfer->lastActivity = now;
        }
        return transfer->timedOut ? 1 : 0;
    }
    if (transfer->headDone && FallsBehind(*transfer, down, now)) {
        transfer->refusal = HttpFault::TooSlow;
        return 1;
    }
    if (transfer->headDone && transfer->keepsUp) {
        const curl_off_t more = std::max<curl_off_t>(down - transfer->toldDown, 0);
        transfer->toldDown = std::max(down, transfer->toldDown);
        if (!(*transfer->keepsUp)(static_cast<uint64_t>(more))) {
            transfer->refusal = HttpFault::TooSlow;
            return 1;
        }
    }
    if (down != transfer->lastDown || up != transfer->lastUp) {
        transfer->lastDown = down;
        transfer->lastUp = up;
        transfer->lastActivity = now;
        return 0;
    }
    transfer->timedOut =
        Elapsed(transfer->lastActivity, now, transfer->stallMs > 0 ? transfer->stallMs : Settings.receiveMs);
    return transfer->timedOut ? 1 : 0;
}

// Waits until the rate cap lets `bytes` more through; false when the stop flag was raised first.
bool AwaitRate(Transfer& transfer, size_t bytes) {
    const uint64_t rate = Rate.bytesPerSecond.load(std::memory_order_relaxed);
    if (rate == 0) return true;
    Clock::time_point due;
    {
        std::lock_guard guard(Rate.lock);
        const Clock::time_point now = Clock::now();
        const Clock::time_point start = std::max(Rate.paidUntil, now - RateBurst);
        Rate.paidUntil = start + std::chrono::nanoseconds(static_cast<int64_t>(
                                     static_cast<double>(bytes) * 1e9 / static_cast<double>(rate)));
        due = Rate.paidUntil;
    }
    for (;;) {
        if (StopRaised(transfer)) return false;
        // A cap lifted meanwhile lets the piece through at once.
        if (Rate.bytesPerSecond.load(std::memory_order_relaxed) == 0) return true;
        const Clock::time_point now = Clock::now();
        if (now >= due) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(StopPollMs)));
    }
}

// The first byte and the whole size of a Content-Range field ("bytes 100-199/200"); false when
// it is not of that form.
bool ParseContentRange(std::string_view value, int64_t& start, int64_t& total) {
    if (!value.starts_with("bytes ")) return false;
    value.remove_prefix(6);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    int64_t first = -1;
    if (std::from_chars(value.data(), value.data() + dash, first).ptr != value.data() + dash || first < 0) {
        return false;
    }
    const std::string_view whole = value.substr(slash + 1);
    int64_t size = -1;
    if (whole != "*" &&
        (std::from_chars(whole.data(), whole.data() + whole.size(), size).ptr != whole.data() + whole.size() ||
         size < 0)) {
        return false;
    }
    start = first;
    total = whole == "*" ? -1 : size;
    return true;
}

// Makes the sockets the library connects, so that the progress callback can see when one is
// connected. `user` is the Connection, which outlives every connection of its cache.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    Transfer* transfer = static_cast<Connection*>(user)->transfer;
    if (socket != CURL_SOCKET_BAD && transfer) {
        if (!transfer->socketMade) {
            transfer->socketMade = true;
            transfer->firstSocket = Clock::now();
        }
        transfer->sockets.push_back(socket);
    }
    return socket;
}

int OnCloseSocket(void* user, curl_socket_t socket) {
    if (Transfer* transfer = static_cast<Connection*>(user)->transfer) {
        auto& sockets = transfer->sockets;
        sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    }
    return ::close(socket);
}

// The connection is up, TLS included, and the request is about to go out.
int OnRequestReady(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->requestReady = true;
    transfer->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// A header field's value without the blanks around it.
std::string_view FieldValue(std::string_view value) {
    const size_t first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// The origin of `location` read against `from` (of `from` itself when `location` is null), as
// the library reads a redirect it follows; false when it cannot be read.
bool ReadOrigin(const char* from, const char* location, Origin& origin) {
    const CurlApi& api = Curl();
    CURLU* url = api.url();
    if (!url) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    const bool read =
        api.urlSet(url, CURLUPART_URL, from, 0) == CURLUE_OK &&
        (!location || api.urlSet(url, CURLUPART_URL, location,
                                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK) &&
        api.urlGet(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        api.urlGet(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        api.urlGet(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (read) origin = {ToLowerAscii(scheme), ToLowerAscii(host), port};
    api.free(scheme);
    api.free(host);
    api.free(port);
    api.urlCleanup(url);
    return read;
}

// The answers whose body the caller wants, when it wants only good ones.
bool IsWanted(const Transfer& transfer, long status) { return status == 200 || (transfer.ranged && status == 206); }

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (StartsWithIgnoringAsciiCase(line, "http/")) {
        transfer->location.clear();
        transfer->head = HttpHead{};
        return bytes;
    }
    if (StartsWithIgnoringAsciiCase(line, "etag:")) {
        transfer->head.etag = FieldValue(line.substr(5));
        return bytes;
    }
    if (StartsWithIgnoringAsciiCase(line, "last-modified:")) {
        transfer->head.lastModified = FieldValue(line.substr(14));
        return bytes;
    }
    if (StartsWithIgnoringAsciiCase(line, "content-range:")) {
        if (!ParseContentRange(FieldValue(line.substr(14)), transfer->head.rangeStart, transfer->head.rangeTotal)) {
            transfer->head.rangeStart = transfer->head.rangeTotal = -1;
        }
        return bytes;
    }
    if (StartsWithIgnoringAsciiCase(line, "content-type:")) {
        transfer->head.contentType = FieldValue(line.substr(13));
        return bytes;
    }
    if (StartsWithIgnoringAsciiCase(line, "location:")) {
        transfer->location = FieldValue(line.substr(9));
        return bytes;
    }
    if (StartsWithIgnoringAsciiCase(line, "content-length:")) {
        const std::string_view value = FieldValue(line.substr(15));
        int64_t length = -1;
        const char* end = value.data() + value.size();
        const std::errc error = std::from_chars(value.data(), end, length).ec;
        transfer->head.contentLength = error == std::errc() ? length : -1;
        // A length too large for a number is larger than any limit.
        if (error == std::errc::result_out_of_range) transfer->head.contentLength = INT64_MAX;
        return bytes;
    }
    if (!line.empty()) return bytes;
    // The blank line that ends a head.
    long status = 0;
    Curl().easyGetinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return bytes;  // an interim answer
    if (status < 400 && status >= 300 && !transfer->location.empty()) {
        // A redirect, which the library follows: never from HTTPS to HTTP, at any hop, nor
        // anywhere but the request's origin when the request says so. One that cannot be read
        // the library refuses on its own.
        char* from = nullptr;
        Curl().easyGetinfo(transfer->handle, CURLINFO_EFFECTIVE_URL, &from);
        Origin target;
        const bool read = from && ReadOrigin(from, transfer->location.c_str(), target);
        if (read && StartsWithIgnoringAsciiCase(from, "https:") && target.scheme == "http") {
            transfer->refusal = HttpFault::InsecureRedirect;
            return 0;
        }
        if (transfer->sameOrigin && !(read && target == transfer->origin)) {
            transfer->refusal = HttpFault::OtherOriginRedirect;
            return 0;
        }
        transfer->StartHop();
        return bytes;
    }
    transfer->headDone = true;
    transfer->head.status = static_cast<int>(status);
    if (status != 206) transfer->head.rangeStart = transfer->head.rangeTotal = -1;
    if (transfer->headOut) *transfer->headOut = transfer->head;
    if (transfer->onlyOk && !IsWanted(*transfer, status)) {
        transfer->refused = true;
        return 0;
    }
    if (!transfer->compressed && transfer->head.contentLength >= 0 &&
        static_cast<uint64_t>(transfer->head.contentLength) > transfer->limit) {
        transfer->refusal = HttpFault::TooLarge;
        return 0;
    }
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->headDone = true;
    // Only the body of a 200 answer is wanted; whatever head came, no other body reaches the sink.
    long status = 0;
    Curl().easyGetinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (transfer->onlyOk && !IsWanted(*transfer, status)) {
        transfer->refused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // The sink takes the body up to the limit; a piece that passes it ends the exchange there.
    const uint64_t room = transfer->limit - transfer->received;
    const size_t taken = bytes > room ? static_cast<size_t>(room) : bytes;
    if (!AwaitRate(*transfer, taken)) return CURL_WRITEFUNC_ERROR;
    transfer->received += taken;
    try {
        if (taken > 0 && !(*transfer->sink)(data, taken)) {
            transfer->stoppedBySink = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        transfer->error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    if (taken < bytes) {
        transfer->refusal = HttpFault::TooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

bool IsUnreachableCode(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { Curl().slistFreeAll(list); }
    void Add(const char* line) { list = Curl().slistAppend(list, line); }
};

// Runs the exchange on the connection's multi handle, waking at least every StopPollMs to look at
// the stop flag: the library's own loop would call the progress function only once a second
// while nothing moves.
CURLcode Perform(Connection& connection, Transfer& transfer) {
    if (StopRaised(transfer)) return CURLE_ABORTED_BY_CALLBACK;
    const CurlApi& api = Curl();
    CURL* curl = connection.handle;
    if (!connection.multi) connection.multi = api.multiInit();
    CURLM* multi = connection.multi;
    if (!multi || api.multiAddHandle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (api.multiPerform(multi, &running) != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = api.multiInfoRead(multi, &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (StopRaised(transfer)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (api.multiPoll(multi, nullptr, 0, StopPollMs, nullptr) != CURLM_OK) break;
    }
    // Taking the handle off ends a transfer that still runs; a finished one leaves its
    // connection in the cache for the next exchange.
    api.multiRemoveHandle(multi, curl);
    return result;
}

}  // namespace

void OpenHttp(const HttpSettings& settings) {
    Settings = settings;
    Authorities = settings.trustedCertificates.empty() ? SystemCertificateStore()
                                                       : CertificateStore{settings.trustedCertificates, {}};
    // A library that cannot be loaded fails each exchange with the reason instead.
    try {
        Curl().globalInit(CURL_GLOBAL_DEFAULT);
    } catch (const std::runtime_error&) {
    }
}

void SetHttpRateLimit(uint64_t bytesPerSecond) { Rate.bytesPerSecond.store(bytesPerSecond); }

uint64_t HttpRateLimit() { return Rate.bytesPerSecond.load(); }

void CloseHttp() {
    try {
        const CurlApi& api = Curl();
        {
            std::lock_guard guard(Connections.lock);
            Connections.idle.clear();
        }
        api.globalCleanup();
    } catch (const std::runtime_error&) {
    }
}

bool ParseHttpUrl(const std::string& url, HttpUrlParts& parts) {
    const CurlApi& api = Curl();
    CURLU* u = api.url();
    if (!u) return false;
    bool ok = api.urlSet(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    ok = ok && api.urlGet(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    ok = ok && api.urlGet(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    ok = ok && api.urlGet(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    ok = ok && api.urlGet(u, CURLUPART_PATH, &path, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        parts.host = host;
        parts.port = std::atoi(port);
        parts.path = path;
        ok = (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty() &&
             parts.host.size() <= 255 && parts.path.size() <= 1023;
        if (parts.path == "/" && url.find("://") != std::string::npos) {
            // The library writes "/" for an address without a path; keep what was written.
            const size_t start = url.find('/', url.find("://") + 3);
            if (start == std::string::npos) parts.path.clear();
        }
    }
    api.free(scheme);
    api.free(host);
    api.free(port);
    api.free(path);
    api.urlCleanup(u);
    return ok;
}

HttpOutcome HttpExchange(const std::string& url, const HttpRequestOptions& options,
                         const HttpPieceSink& sink) {
    const CurlApi& api = Curl();
    HttpOutcome outcome;
    // Back to the idle ones however the exchange ends, its connection open when it finished well.
    struct Taken {
        std::unique_ptr<Connection> connection;
        ~Taken() { GiveBack(std::move(connection)); }
    } taken{TakeConnection(url)};
    Connection& connection = *taken.connection;
    if (!connection.handle) connection.handle = api.easyInit();
    CURL* curl = connection.handle;
    if (!curl) {
        outcome.fault = HttpFault::Head;
        outcome.code = CURLE_FAILED_INIT;
        return outcome;
    }
    // A reset keeps the handle's connection and name caches but forgets the previous options.
    api.easyReset(curl);

    Transfer transfer;
    transfer.sink = &sink;
    transfer.handle = curl;
    transfer.onlyOk = options.onlyOk;
    transfer.ranged = options.rangeFrom >= 0 || !options.ranges.empty();
    transfer.headOut = options.head;
    transfer.stallMs = options.stallMs;
    transfer.compressed = options.compressed;
    transfer.limit = options.limit;
    transfer.sameOrigin = options.sameOrigin;
    transfer.stop = options.stop;
    transfer.keepsUp = options.keepsUp;
    // An address that cannot be read leaves no origin that a redirect could keep.
    if (options.sameOrigin) ReadOrigin(url.c_str(), nullptr, transfer.origin);

    HeaderList headers;
    headers.Add("Cache-Control: no-cache");
    headers.Add("Expect:");
    headers.Add(options.body.empty() ? "Content-Type:" : "Content-Type: application/json");
    std::string range(options.ranges);
    if (range.empty() && options.rangeFrom >= 0) {
        range = std::to_string(options.rangeFrom) + "-";
        if (!options.ifRange.empty()) headers.Add(("If-Range: " + std::string(options.ifRange)).c_str());
    }

    api.easySetopt(curl, CURLOPT_URL, url.c_str());
    api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easySetopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Every hop is checked as its head arrives (OnHeader), which refuses HTTPS to HTTP.
    api.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easySetopt(curl, CURLOPT_PROXY, "");
    api.easySetopt(curl, CURLOPT_NOPROXY, "*");
    api.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only what was found is trusted: the library's own default paths are those of the system it
    // was built on, and a missing default file fails every exchange.
    if (!Authorities.file.empty() || !Authorities.folder.empty()) {
        api.easySetopt(curl, CURLOPT_CAINFO, Authorities.file.empty() ? nullptr : Authorities.file.c_str());
        api.easySetopt(curl, CURLOPT_CAPATH, Authorities.folder.empty() ? nullptr : Authorities.folder.c_str());
    }
    api.easySetopt(curl, CURLOPT_USERAGENT, "VoZodevozo/2.0");
    if (options.compressed) {
        api.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    } else {
        // Said outright, so that no version of the library decodes what was not asked for.
        api.easySetopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    api.easySetopt(curl, CURLOPT_HTTPHEADER, headers.list);
    api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The phases of a connection are timed one by one in OnProgress; the library's own limit only
    // backs them up.
    api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     Settings.lookupMs + Settings.connectMs + Settings.receiveMs);
    api.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    api.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    api.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api.easySetopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    api.easySetopt(curl, CURLOPT_OPENSOCKETDATA, &connection);
    api.easySetopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    api.easySetopt(curl, CURLOPT_CLOSESOCKETDATA, &connection);
    api.easySetopt(curl, CURLOPT_PREREQFUNCTION, OnRequestReady);
    api.easySetopt(curl, CURLOPT_PREREQDATA, &transfer);
    api.easySetopt(curl, CURLOPT_BUFFERSIZE, 65536L);
    api.easySetopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    api.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
    api.easySetopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    api.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (!range.empty()) api.easySetopt(curl, CURLOPT_RANGE, range.c_str());
    if (options.post) {
        api.easySetopt(curl, CURLOPT_POST, 1L);
        api.easySetopt(curl, CURLOPT_POSTFIELDS, options.body.data());
        api.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(options.body.size()));
    }

    connection.transfer = &transfer;
    CURLcode code = Perform(connection, transfer);
    connection.transfer = nullptr;
    if (transfer.timedOut) code = CURLE_OPERATION_TIMEDOUT;
    long status = 0;
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = static_cast<int>(status);
    api.easySetopt(curl, CURLOPT_HTTPHEADER, nullptr);

    if (transfer.error) std::rethrow_exception(transfer.error);
    if (transfer.stopped) {
        outcome.stopped = true;
        return outcome;
    }
    if (transfer.refusal != HttpFault::None) {
        outcome.fault = transfer.refusal;
        return outcome;
    }
    if (code == CURLE_OK || transfer.refused) return outcome;
    if (transfer.stoppedBySink) {
        outcome.stoppedBySink = true;
        return outcome;
    }
    outcome.code = static_cast<int>(code);
    if (transfer.headDone) {
        outcome.fault = HttpFault::Body;
    } else {
        outcome.fault = HttpFault::Head;
        outcome.unreachable = IsUnreachableCode(code);
    }
    return outcome;
}

}  // namespace launcher
