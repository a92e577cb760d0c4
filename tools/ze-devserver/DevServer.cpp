#include "ze-devserver/DevServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <zlib.h>

#include "platform/Ascii.h"
#include "ze-devserver/ObjectNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// The packaged library is built without ThreadSanitizer, which therefore misses how its threads
// synchronise (function-local statics among them) and reports the memory functions it calls as
// races. Ignoring what the library itself calls keeps every access of our own code checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace launcher::dev {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Each connection holds a worker while it lives (keep-alive included): the update engine alone
// keeps 24 open, and every stalled answer holds one more.
constexpr size_t WorkerCount = 64;
constexpr size_t KeepAliveRequests = 100000;
constexpr time_t KeepAliveSeconds = 5;
// Bounds how long Stop may wait for a client that sends half a request or stops reading.
constexpr time_t ReadTimeoutSeconds = 2;
constexpr time_t WriteTimeoutSeconds = 5;
constexpr size_t PieceBytes = 64 * 1024;
constexpr size_t MaxBodyBytes = 1 << 20;
constexpr std::string_view ControlPrefix = "/_dev/";

constexpr std::pair<FaultKind, std::string_view> FaultKindNames[] = {
    {FaultKind::Status, "status"}, {FaultKind::Stall, "stall"},
    {FaultKind::StallBody, "stall-body"}, {FaultKind::Cut, "cut"},
    {FaultKind::Short, "short"}, {FaultKind::Long, "long"},
    {FaultKind::Corrupt, "corrupt"}, {FaultKind::Slow, "slow"},
    {FaultKind::Drop, "drop"},       {FaultKind::Grow, "grow"},
    {FaultKind::Gzip, "gzip"},       {FaultKind::NoRange, "no-range"},
    {FaultKind::RefuseRange, "refuse-range"}, {FaultKind::OneRange, "one-range"},
};

struct Route {
    std::string method;
    std::string path;
    RouteHandler handler;
};

// The bytes of an answer: a text, or an open file read at the offsets asked for.
struct BodySource {
    BodySource() = default;
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;
    ~BodySource() {
        if (fd >= 0) ::close(fd);
    }

    // Fills `out` with `count` bytes from `offset`; false when the file ends early or fails.
    bool Read(int64_t offset, char* out, size_t count) const {
        if (fd < 0) {
            text.copy(out, count, static_cast<size_t>(offset));
            return true;
        }
        while (count > 0) {
            const ssize_t got = ::pread(fd, out, count, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += got;
            count -= static_cast<size_t>(got);
        }
        return true;
    }

    int fd = -1;
    std::string text;
    int64_t size = 0;
};

// What a fault makes of a body: the length announced, how much of the source is sent, where the
// sending pauses, which byte is flipped, the pace, and whether one byte is added at the end.
struct BodyPlan {
    int64_t announced = 0;
    int64_t sendCount = 0;
    int64_t pauseAt = -1;
    int64_t pauseMs = 0;
    int64_t flipAt = -1;
    int64_t rate = 0;
    bool extraByte = false;
    int socket = -1;  // the connection, watched while pausing; -1 when not needed
};

// What changes from one call of a content provider to the next.
struct SendState {
    bool paused = false;
    Clock::time_point start{};
    int64_t from = 0;  // the offset of the first piece: a range answer's start
    std::string buffer;
};

int64_t ParseCount(std::string_view text, const char* what) {
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0) {
        throw std::invalid_argument(std::string("bad fault ") + what + ": " + std::string(text));
    }
    return number;
}


std::string ContentTypeOf(const Path& file) {
    const std::string extension = ToLowerAscii(file.extension().string());
    if (extension == ".txt") return "text/plain; charset=utf-8";
    if (extension == ".json") return "application/json";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    if (extension == ".webp") return "image/webp";
    return "application/octet-stream";
}

// `bytes` in the gzip format, as a server that compresses its answers sends them.
std::string Gzip(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("cannot compress");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("cannot compress");
    return out;
}

// Gives the next piece of a growing body: the source's bytes, then `extra` more (0: without end);
// false ends the connection.
bool SendGrowing(const BodySource& source, int64_t extra, SendState& state, int64_t offset,
                 httplib::DataSink& sink) {
    if (extra > 0 && offset >= source.size + extra) {
        sink.done();
        return true;
    }
    if (offset < source.size) {
        const int64_t left = source.size - offset;
        state.buffer.resize(static_cast<size_t>(std::min<int64_t>(PieceBytes, left)));
        if (!source.Read(offset, state.buffer.data(), state.buffer.size())) return false;
    } else {
        const int64_t left = extra > 0 ? source.size + extra - offset : INT64_MAX;
        state.buffer.assign(static_cast<size_t>(std::min<int64_t>(PieceBytes, left)), 'g');
    }
    return sink.write(state.buffer.data(), state.buffer.size());
}

void SetError(Response& response, int status, const char* text) {
    response = Response{};
    response.status = status;
    response.body = std::to_string(status) + " " + text + "\n";
}

bool IsInside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The address and port at one end of a socket, as text and number.
bool EndOf(int fd, bool peer, std::string& address, int& port) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    auto* any = reinterpret_cast<sockaddr*>(&storage);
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

// The socket that carries the request: the library does not hand it to handlers, so it is found
// among the open descriptors by its two ends. -1 when not found.
int SocketOf(const httplib::Request& request) {
    int found = -1;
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

// Ends the connection at once, in both directions, even where a started child process holds a
// copy of the socket; the library's own attempt to answer then fails.
void HangUp(int socket) {
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

// Hangs up every connection accepted on `port`, so that workers waiting for a kept-alive client's
// next request end at once instead of after the keep-alive time.
void HangUpConnectionsOn(int port) {
    ForEachConnectionOn(port, [](int fd) {
        std::string address;
        int peerPort = 0;
        if (EndOf(fd, true, address, peerPort)) HangUp(fd);
    });
}

}  // namespace

std::optional<FaultKind> ParseFaultKind(std::string_view name) {
    for (const auto& [kind, kindName] : FaultKindNames) {
        if (kindName == name) return kind;
    }
    return std::nullopt;
}

std::string_view FaultKindName(FaultKind kind) {
    for (const auto& [each, name] : FaultKindNames) {
        if (each == kind) return name;
    }
    return "";
}

Fault MakeFault(std::string_view kind, std::string_view value, std::string_view times) {
    Fault fault;
    const std::optional<FaultKind> parsed = ParseFaultKind(kind);
    if (!parsed) throw std::invalid_argument("unknown fault kind: " + std::string(kind));
    fault.kind = *parsed;
    if (!value.empty()) fault.value = ParseCount(value, "value");
    if (!times.empty()) {
        fault.times = ParseCount(times, "times");
        if (fault.times == 0) throw std::invalid_argument("bad fault times: 0");
    }
    if (fault.kind == FaultKind::Status) {
        if (fault.value == 0) fault.value = 500;
        if (fault.value < 100 || fault.value > 599) {
            throw std::invalid_argument("bad fault status: " + std::string(value));
        }
    }
    if (fault.kind == FaultKind::Slow && fault.value == 0) {
        throw std::invalid_argument("a slow fault needs its bytes per second");
    }
    return fault;
}

std::pair<std::string, Fault> ParseFaultSpec(std::string_view option) {
    const size_t equals = option.rfind('=');
    if (equals == std::string_view::npos || equals == 0 || option[0] != '/') {
        throw std::invalid_argument("a fault is written PATH=KIND[:VALUE[:TIMES]]: " +
                                    std::string(option));
    }
    std::vector<std::string_view> parts;
    std::string_view rest = option.substr(equals + 1);
    for (;;) {
        const size_t colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
        if (rest.empty() || parts.size() == 3) {
            throw std::invalid_argument("a fault is written PATH=KIND[:VALUE[:TIMES]]: " +
                                        std::string(option));
        }
    }
    parts.resize(3);
    return {std::string(option.substr(0, equals)), MakeFault(parts[0], parts[1], parts[2])};
}

struct DevServer::Impl {
    explicit Impl(Path rootFolder) : root(std::move(rootFolder)) {}

    // --- Answers. Every request of every method comes to Handle, which counts it, applies its
    // fault, finds its route or file and hands the answer to the library.
    void Handle(const httplib::Request& in, std::string body, httplib::Response& out);
    void Dispatch(const Request& request, Response& response);
    void ServeFile(const std::string& path, Response& response) const;
    void Answer(const httplib::Request& in, Response& response, const std::optional<Fault>& fault,
                httplib::Response& out);
    // Gives a file answer its validators and, for a Range the file still matches, status 206:
    // the library then sends that part of the body.
    void OfferRange(const httplib::Request& in, const Response& response, const std::optional<Fault>& fault,
                    httplib::Response& out) const;
    // Gives the next piece of a body at `offset`; false ends the connection.
    // Counts the piece for `path` before it goes out, so that a client that has it finds it
    // counted.
    bool SendPiece(const BodySource& source, const BodyPlan& plan, SendState& state, int64_t wanted,
                   int64_t offset, httplib::DataSink& sink, const std::string& path);
    // Waits `ms` milliseconds, or without end when `ms` is 0. True when the time passed; false
    // when the server stops or the client on `socket` hangs up first.
    bool Pause(int socket, int64_t ms) const;
    void AddControlRoutes();

    // --- Faults, hits, recorded requests and set answers.
    void SetFaultOf(const std::string& path, const Fault& fault);
    int64_t HitsOf(const std::string& path) const;
    int64_t SentOf(const std::string& path) const;
    void CountSent(const std::string& path, int64_t bytes);
    // Counts and records a request and takes one use of the fault that matches its path, if any.
    std::optional<Fault> Receive(const Request& request);
    // The answer set for the path, if any.
    std::optional<Response> SetAnswerOf(const std::vector<std::string>& names) const;

    httplib::Server server;
    Path root;  // made canonical by Start
    std::vector<Route> routes;
    std::string host;
    int port = 0;

    std::mutex lifeMutex;  // orders Start and Stop
    bool started = false;
    bool stopped = false;
    int stopFd = -1;  // readable once Stop begins; never drained, so every pause sees it
    std::thread listener;
    std::atomic<bool> listenEnded{false};

    mutable std::mutex faultMutex;  // guards the four tables below
    std::map<std::string, Fault> faults;
    std::map<std::string, int64_t> hits;
    std::map<std::string, int64_t> sent;
    std::map<std::string, Request> lastRequests;
    std::map<std::string, Response> answers;
    std::atomic<int64_t> latencyMs{0};
    std::unique_ptr<ObjectNames> objectNames;  // made by Start, for the canonical root

    // The request path and the names the tree gives it when it is an object.
    std::vector<std::string> NamesOf(const std::string& path) const {
        std::vector<std::string> names{path};
        if (objectNames) {
            for (std::string& name : objectNames->NamesOf(path)) names.push_back(std::move(name));
        }
        return names;
    }
    // The path and the objects the tree gives that name: what a count of the name adds up.
    std::vector<std::string> CountedAs(const std::string& path) const {
        std::vector<std::string> paths{path};
        if (objectNames) {
            for (std::string& object : objectNames->ObjectsNamed(path)) paths.push_back(std::move(object));
        }
        return paths;
    }
};

void DevServer::Impl::Handle(const httplib::Request& in, std::string body,
                             httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.target = in.target;
    request.path = in.path;
    request.body = std::move(body);
    request.remotePort = in.remote_port;
    for (const auto& [name, value] : in.params) request.query.insert_or_assign(name, value);
    for (const auto& [name, value] : in.headers) {
        request.headers.insert_or_assign(ToLowerAscii(name), value);
    }

    Response response;
    if (request.path.empty() || request.path[0] != '/' ||
        request.path.find('\0') != std::string::npos) {
        SetError(response, 400, "Bad Request");
        Answer(in, response, std::nullopt, out);
        return;
    }
    std::optional<Fault> fault;
    if (request.path.compare(0, ControlPrefix.size(), ControlPrefix) != 0) {
        fault = Receive(request);
        const int64_t latency = latencyMs.load();
        if (latency > 0 && !Pause(SocketOf(in), latency)) {
            HangUp(SocketOf(in));
            return;
        }
    }
    if (fault) {
        switch (fault->kind) {
            case FaultKind::Drop:
                HangUp(SocketOf(in));
                return;
            case FaultKind::Stall: {
                const int socket = SocketOf(in);
                if (!Pause(socket, fault->value)) {
                    HangUp(socket);
                    return;
                }
                fault.reset();
                break;
            }
            case FaultKind::Status:
                response.status = static_cast<int>(fault->value);
                response.body = "fault " + std::to_string(fault->value) + "\n";
                Answer(in, response, std::nullopt, out);
                return;
            case FaultKind::RefuseRange:
                if (!in.has_header("Range")) {
                    fault.reset();
                    break;
                }
                response.status = 416;
                response.body = "range not satisfiable\n";
                Answer(in, response, std::nullopt, out);
                return;
            case FaultKind::OneRange:
                if (in.ranges.size() < 2) {
                    fault.reset();
                    break;
                }
                if (fault->value == 416) {
                    response.status = 416;
                    response.body = "range not satisfiable\n";
                    Answer(in, response, std::nullopt, out);
                    return;
                }
                break;
            default:
                break;
        }
    }
    Dispatch(request, response);
    Answer(in, response, fault, out);
    if (!response.file.empty()) OfferRange(in, response, fault, out);
}

void DevServer::Impl::Dispatch(const Request& request, Response& response) {
    if (std::optional<Response> answer = SetAnswerOf(NamesOf(request.path))) {
        response = std::move(*answer);
        return;
    }
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    bool pathKnown = false;
    for (const Route& route : routes) {
        if (route.path != request.path) continue;
        pathKnown = true;
        if (route.method == method) {
            try {
                route.handler(request, response);
            } catch (const std::exception&) {
                SetError(response, 500, "Internal Server Error");
            }
            return;
        }
    }
    if (pathKnown || method != "GET") {
        SetError(response, 405, "Method Not Allowed");
        return;
    }
    ServeFile(request.path, response);
}

void DevServer::Impl::ServeFile(const std::string& path, Response& response) const {
    // Backslashes separate folders too, as they do on the launcher's own platform.
    std::string relative;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (part == "..") {
            SetError(response, 403, "Forbidden");
            return;
        }
        if (!part.empty() && part != ".") {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        start = end + 1;
    }

    // Links may point anywhere: what counts is where the name finally leads.
    const Path candidate = root / relative;
    char* resolved = ::realpath(candidate.c_str(), nullptr);
    if (resolved == nullptr) {
        SetError(response, 404, "Not Found");
        return;
    }
    const std::string real(resolved);
    std::free(resolved);
    if (!IsInside(real, root.string())) {
        SetError(response, 403, "Forbidden");
        return;
    }
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetError(response, 404, "Not Found");
        return;
    }
    response.status = 200;
    response.contentType = ContentTypeOf(real);
    response.file = real;
}

void DevServer::Impl::Answer(const httplib::Request& in, Response& response,
                             const std::optional<Fault>& fault, httplib::Response& out) {
    auto source = std::make_shared<BodySource>();
    if (!response.file.empty()) {
        source->fd = ::open(response.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (source->fd >= 0 && ::fstat(source->fd, &info) == 0) {
            source->size = info.st_size;
        } else {
            SetError(response, 404, "Not Found");
        }
    }
    if (source->fd < 0) {
        source->text = std::move(response.body);
        source->size = static_cast<int64_t>(source->text.size());
    }
    if (fault && fault->kind == FaultKind::Gzip) {
        std::string bytes(static_cast<size_t>(source->size), '\0');
        // A file that shrank since it was opened is sent empty.
        if (!source->Read(0, bytes.data(), bytes.size())) bytes.clear();
        auto packed = std::make_shared<BodySource>();
        packed->text = Gzip(bytes);
        packed->size = static_cast<int64_t>(packed->text.size());
        source = packed;
        response.headers["Content-Encoding"] = "gzip";
    }
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);
    if (fault && fault->kind == FaultKind::Grow) {
        // No length: the body ends when the server closes the connection, if ever.
        auto state = std::make_shared<SendState>();
        out.set_content_provider(
            response.contentType, [source, extra = fault->value, state](
                                      size_t offset, httplib::DataSink& sink) {
                return SendGrowing(*source, extra, *state, static_cast<int64_t>(offset), sink);
            });
        return;
    }

    const int64_t size = source->size;
    BodyPlan plan;
    plan.announced = plan.sendCount = size;
    if (fault) {
        switch (fault->kind) {
            case FaultKind::Short:
                plan.announced = plan.sendCount = std::max<int64_t>(size - 1, 0);
                break;
            case FaultKind::Long:
                plan.announced = size + 1;
                plan.extraByte = true;
                break;
            case FaultKind::Corrupt:
                if (size > 0) plan.flipAt = std::min(fault->value, size - 1);
                break;
            case FaultKind::Cut:
                plan.sendCount = std::min(fault->value, size);
                break;
            case FaultKind::StallBody:
                plan.pauseAt = size / 2;
                plan.pauseMs = fault->value;
                plan.socket = SocketOf(in);
                break;
            case FaultKind::Slow:
                plan.rate = fault->value;
                plan.socket = SocketOf(in);
                break;
            default:
                break;
        }
    }
    if (plan.announced == 0) {
        // An empty body has no piece to stall in: the head waits instead.
        if (plan.pauseAt == 0 && !Pause(plan.socket, plan.pauseMs)) {
            HangUp(plan.socket);
            return;
        }
        out.set_content("", response.contentType);
        return;
    }
    // A body of known length goes out as it is: the library compresses only other kinds.
    auto state = std::make_shared<SendState>();
    out.set_content_provider(
        static_cast<size_t>(plan.announced), response.contentType,
        [this, source, plan, state, path = in.path](size_t offset, size_t length, httplib::DataSink& sink) {
            return SendPiece(*source, plan, *state, static_cast<int64_t>(length), static_cast<int64_t>(offset), sink,
                             path);
        });
}

void DevServer::Impl::OfferRange(const httplib::Request& in, const Response& response,
                                 const std::optional<Fault>& fault, httplib::Response& out) const {
    struct stat info {};
    if (out.status != 200 || ::stat(response.file.c_str(), &info) != 0) return;
    const std::string etag = "\"" + std::to_string(info.st_size) + "-" +
                             std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\"";
    char date[64];
    std::tm utc {};
    ::gmtime_r(&info.st_mtim.tv_sec, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    out.set_header("ETag", etag);
    out.set_header("Last-Modified", date);
    out.set_header("Accept-Ranges", "bytes");
    if (in.ranges.empty()) return;
    const std::string ifRange = in.get_header_value("If-Range");
    const bool sameVersion = ifRange.empty() || ifRange == etag || ifRange == date;
    const bool whole = fault && (fault->kind == FaultKind::NoRange || fault->kind == FaultKind::OneRange);
    if (sameVersion && !whole) {
        out.status = 206;
        return;
    }
    // The whole body: the library would otherwise cut it to the range on its own.
    const_cast<httplib::Request&>(in).ranges.clear();
}

bool DevServer::Impl::SendPiece(const BodySource& source, const BodyPlan& plan, SendState& state, int64_t wanted,
                                int64_t offset, httplib::DataSink& sink, const std::string& path) {
    if (plan.pauseAt >= 0 && offset >= plan.pauseAt && !state.paused) {
        state.paused = true;
        if (!Pause(plan.socket, plan.pauseMs)) return false;
    }
    if (offset >= plan.sendCount) {
        // Past the bytes to send: the extra byte of a long body, or where a cut body ends.
        return plan.extraByte && sink.write("\n", 1);
    }
    // No more than the library asks for: a range ends there, and the bytes counted are those sent.
    int64_t piece = std::min<int64_t>({PieceBytes, plan.sendCount - offset, std::max<int64_t>(wanted, 1)});
    if (plan.pauseAt > offset) piece = std::min(piece, plan.pauseAt - offset);
    if (plan.rate > 0) {
        piece = std::min(piece, std::max<int64_t>(plan.rate / 10, 1));
        const auto now = Clock::now();
        if (state.start == Clock::time_point{}) {
            state.start = now;
            state.from = offset;
        }
        // Paced from the first byte sent, so that a resumed download does not wait for the
        // bytes before its range.
        const auto due = state.start + std::chrono::microseconds((offset - state.from) * 1000000 / plan.rate);
        const auto wait = std::chrono::ceil<Milliseconds>(due - now).count();
        if (wait > 0 && !Pause(plan.socket, wait)) return false;
    }
    state.buffer.resize(static_cast<size_t>(piece));
    // A file that shrank while it was sent cannot keep the announced length.
    if (!source.Read(offset, state.buffer.data(), state.buffer.size())) return false;
    if (plan.flipAt >= offset && plan.flipAt < offset + piece) {
        state.buffer[static_cast<size_t>(plan.flipAt - offset)] ^= '\xFF';
    }
    CountSent(path, piece);
    return sink.write(state.buffer.data(), state.buffer.size());
}

bool DevServer::Impl::Pause(int socket, int64_t ms) const {
    const auto deadline = Clock::now() + Milliseconds(ms);
    for (;;) {
        int timeout = -1;
        if (ms > 0) {
            const auto left =
                std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return true;
            timeout = static_cast<int>(std::min<int64_t>(left + 1, INT_MAX));
        }
        // A negative socket is left out by poll.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {socket, POLLRDHUP, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) return false;
    }
}

void DevServer::Impl::AddControlRoutes() {
    auto parameter = [](const Request& request, const char* name) {
        const auto found = request.query.find(name);
        return found == request.query.end() ? std::string() : found->second;
    };
    auto setFault = [this, parameter](const Request& request, Response& response) {
        try {
            const std::string path = parameter(request, "path");
            if (path.empty()) throw std::invalid_argument("no fault path");
            SetFaultOf(path, MakeFault(parameter(request, "kind"), parameter(request, "value"),
                                       parameter(request, "times")));
            response.body = "ok\n";
        } catch (const std::invalid_argument& error) {
            response.status = 400;
            response.body = std::string(error.what()) + "\n";
        }
    };
    auto clear = [this](const Request&, Response& response) {
        std::lock_guard lock(faultMutex);
        faults.clear();
        response.body = "ok\n";
    };
    auto hitsOf = [this, parameter](const Request& request, Response& response) {
        response.body = std::to_string(HitsOf(parameter(request, "path"))) + "\n";
    };
    routes.push_back({"POST", "/_dev/fault", setFault});
    routes.push_back({"POST", "/_dev/clear", clear});
    auto bytesOf = [this, parameter](const Request& request, Response& response) {
        response.body = std::to_string(SentOf(parameter(request, "path"))) + "\n";
    };
    routes.push_back({"GET", "/_dev/hits", hitsOf});
    routes.push_back({"GET", "/_dev/bytes", bytesOf});
}

void DevServer::Impl::SetFaultOf(const std::string& path, const Fault& fault) {
    std::lock_guard lock(faultMutex);
    // A fault for no request at all is no fault.
    if (fault.times == 0) {
        faults.erase(path);
    } else {
        faults[path] = fault;
    }
}

int64_t DevServer::Impl::SentOf(const std::string& path) const {
    const std::vector<std::string> paths = path.empty() ? std::vector<std::string>{} : CountedAs(path);
    std::lock_guard guard(faultMutex);
    int64_t total = 0;
    for (const auto& [each, bytes] : sent) {
        if (path.empty() || std::find(paths.begin(), paths.end(), each) != paths.end()) total += bytes;
    }
    return total;
}

void DevServer::Impl::CountSent(const std::string& path, int64_t bytes) {
    std::lock_guard guard(faultMutex);
    sent[path] += bytes;
}

int64_t DevServer::Impl::HitsOf(const std::string& path) const {
    const std::vector<std::string> paths = CountedAs(path);
    std::lock_guard lock(faultMutex);
    int64_t total = 0;
    for (const std::string& each : paths) {
        const auto found = hits.find(each);
        if (found != hits.end()) total += found->second;
    }
    return total;
}

std::optional<Fault> DevServer::Impl::Receive(const Request& request) {
    const std::string& path = request.path;
    const std::vector<std::string> names = NamesOf(path);
    std::lock_guard lock(faultMutex);
    ++hits[path];
    lastRequests.insert_or_assign(path, request);
    auto match = faults.end();
    for (const std::string& name : names) {
        if (match == faults.end()) match = faults.find(name);
    }
    if (match == faults.end()) {
        size_t longest = 0;
        for (auto each = faults.begin(); each != faults.end(); ++each) {
            const std::string& pattern = each->first;
            if (pattern.empty() || pattern.back() != '*') continue;
            const size_t prefix = pattern.size() - 1;
            for (const std::string& name : names) {
                if (name.compare(0, prefix, pattern, 0, prefix) == 0 &&
                    (match == faults.end() || prefix > longest)) {
                    match = each;
                    longest = prefix;
                }
            }
        }
    }
    if (match == faults.end()) return std::nullopt;
    const Fault fault = match->second;
    if (match->second.times > 0 && --match->second.times == 0) faults.erase(match);
    return fault;
}

std::optional<Response> DevServer::Impl::SetAnswerOf(const std::vector<std::string>& names) const {
    std::lock_guard lock(faultMutex);
    for (const std::string& name : names) {
        const auto found = answers.find(name);
        if (found != answers.end()) return found->second;
    }
    return std::nullopt;
}

DevServer::DevServer(Path root) : impl_(std::make_unique<Impl>(std::move(root))) {
    impl_->AddControlRoutes();
}

DevServer::~DevServer() { Stop(); }

void DevServer::AddRoute(std::string method, std::string path, RouteHandler handler) {
    impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void DevServer::Start(const std::string& host, int port) {
    Impl& s = *impl_;
    std::lock_guard lock(s.lifeMutex);
    if (s.started) throw std::runtime_error("the server was started before");
    std::error_code error;
    const Path root = std::filesystem::canonical(s.root, error);
    if (error || !std::filesystem::is_directory(root)) {
        throw std::runtime_error("no folder to serve at " + s.root.string());
    }
    s.root = root;
    s.objectNames = std::make_unique<ObjectNames>(root);

    httplib::Server& server = s.server;
    server.new_task_queue = [] { return new httplib::ThreadPool(WorkerCount); };
    server.set_keep_alive_max_count(KeepAliveRequests);
    server.set_keep_alive_timeout(KeepAliveSeconds);
    server.set_read_timeout(ReadTimeoutSeconds, 0);
    server.set_write_timeout(WriteTimeoutSeconds, 0);
    server.set_tcp_nodelay(true);
    // Applied to the listening socket alone, which programs started by the tests must not keep.
    int listenSocket = -1;
    server.set_socket_options([&listenSocket](socket_t socket) {
        httplib::default_socket_options(socket);
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
        listenSocket = socket;
    });
    server.Get(".*", [&s](const httplib::Request& in, httplib::Response& out) {
        s.Handle(in, std::string(), out);
    });
    // The library would wait for the body of a request without a length until its read times
    // out (as "curl -X POST" sends it); with a content reader, such a body is simply empty.
    const auto handleWithBody = [&s](const httplib::Request& in, httplib::Response& out,
                                     const httplib::ContentReader& reader) {
        std::string body;
        if (in.has_header("Content-Length") || in.has_header("Transfer-Encoding")) {
            reader([&body](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
        }
        s.Handle(in, body, out);
    };
    server.Post(".*", handleWithBody);
    server.Put(".*", handleWithBody);
    server.Patch(".*", handleWithBody);
    server.Delete(".*", handleWithBody);
    server.set_payload_max_length(MaxBodyBytes);

    const int bound = port == 0 ? server.bind_to_any_port(host)
                                : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    server.set_socket_options(httplib::default_socket_options);
    // The library listens with a backlog of 5, so a burst of parallel downloads would see
    // connections refused and retried a second later; listening again raises the backlog.
    ::listen(listenSocket, SOMAXCONN);
    s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.stopFd < 0) {
        server.stop();
        throw std::runtime_error("cannot make the server's stop signal");
    }
    s.port = bound;
    s.host = host;
    s.started = true;
    s.listener = std::thread([&s] {
        s.server.listen_after_bind();
        s.listenEnded = true;
    });
    // The library ignores a stop that comes before it runs, so Stop must not come earlier.
    while (!server.is_running() && !s.listenEnded) std::this_thread::sleep_for(Milliseconds(1));
}

void DevServer::Stop() {
    Impl& s = *impl_;
    std::lock_guard lock(s.lifeMutex);
    if (!s.started || s.stopped) return;
    s.stopped = true;
    const uint64_t one = 1;
    if (::write(s.stopFd, &one, sizeof one) < 0) {
        // An eventfd only refuses a write at its highest count, which is readable already.
    }
    s.server.stop();
    HangUpConnectionsOn(s.port);
    s.listener.join();
    ::close(s.stopFd);
    s.stopFd = -1;
}

int DevServer::Port() const { return impl_->port; }

const Path& DevServer::Root() const { return impl_->root; }

std::string DevServer::BaseUrl() const {
    const std::string& host = impl_->host;
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port);
}

void DevServer::SetFault(const std::string& path, const Fault& fault) {
    impl_->SetFaultOf(path, fault);
}

void DevServer::ClearFaults() {
    std::lock_guard lock(impl_->faultMutex);
    impl_->faults.clear();
}

int64_t DevServer::Hits(const std::string& path) const { return impl_->HitsOf(path); }

int64_t DevServer::BytesSent(const std::string& path) const { return impl_->SentOf(path); }

std::optional<Request> DevServer::LastRequest(const std::string& path) const {
    const std::vector<std::string> paths = impl_->CountedAs(path);
    std::lock_guard lock(impl_->faultMutex);
    for (const std::string& each : paths) {
        const auto found = impl_->lastRequests.find(each);
        if (found != impl_->lastRequests.end()) return found->second;
    }
    return std::nullopt;
}

void DevServer::SetLatency(int64_t ms) { impl_->latencyMs = std::max<int64_t>(ms, 0); }

void DevServer::SetAnswer(const std::string& path, int status, std::string body) {
    Response answer;
    answer.status = status;
    answer.contentType = ContentTypeOf(path);
    answer.body = std::move(body);
    std::lock_guard lock(impl_->faultMutex);
    impl_->answers.insert_or_assign(path, std::move(answer));
}

}  // namespace launcher::dev
