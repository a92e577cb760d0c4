#include "ze-devserver/DevServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <httplib.h>

#include "platform/Ascii.h"
#include "ze-devserver/Bodies.h"
#include "ze-devserver/Compression.h"
#include "ze-devserver/Connections.h"
#include "ze-devserver/ControlEndpoints.h"
#include "ze-devserver/FaultShapes.h"
#include "ze-devserver/FaultTable.h"
#include "ze-devserver/ObjectNames.h"
#include "ze-devserver/PublishedTree.h"
#include "ze-devserver/RequestLog.h"
#include "ze-devserver/StopSignal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Each connection holds a worker while it lives (keep-alive included): the update engine alone
// keeps 24 open, and every stalled answer holds one more.
constexpr size_t WorkerCount = 64;
constexpr size_t KeepAliveRequests = 100000;
constexpr time_t KeepAliveSeconds = 5;
// Bounds how long Stop may wait for a client that sends half a request or stops reading.
constexpr time_t ReadTimeoutSeconds = 2;
constexpr time_t WriteTimeoutSeconds = 5;
constexpr size_t MaxBodyBytes = 1 << 20;

struct Route {
    std::string method;
    std::string path;
    RouteHandler handler;
};

}  // namespace

struct DevServer::Impl {
    explicit Impl(Path rootFolder) : root(std::move(rootFolder)) {}

    // Every request of every method comes to Handle, which counts it, applies its fault, finds
    // its set answer, route or file and hands the answer to the library.
    void Handle(const httplib::Request& in, std::string body, httplib::Response& out);
    void Dispatch(const Request& request, Response& response);
    // Hands `response` to the library with its body as `fault` shapes it.
    void Answer(const httplib::Request& in, Response& response, const std::optional<Fault>& fault,
                httplib::Response& out);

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
    std::optional<StopSignal> stop;  // made by Start, raised once Stop begins
    std::thread listener;
    std::atomic<bool> listenEnded{false};

    FaultTable faults;
    RequestLog log;
    mutable std::mutex answerMutex;  // guards `answers`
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
        log.Receive(request);
        fault = faults.Take(NamesOf(request.path));
        const int64_t latency = latencyMs.load();
        if (latency > 0 && !stop->Pause(SocketOf(in), latency)) {
            HangUp(SocketOf(in));
            return;
        }
    }
    if (fault) {
        switch (OpeningOf(*fault, in.has_header("Range"), in.ranges.size())) {
            case FaultOpening::Serve:
                break;
            case FaultOpening::ServeUnfaulted:
                fault.reset();
                break;
            case FaultOpening::HangUp:
                HangUp(SocketOf(in));
                return;
            case FaultOpening::Stall: {
                const int socket = SocketOf(in);
                if (!stop->Pause(socket, fault->value)) {
                    HangUp(socket);
                    return;
                }
                fault.reset();
                break;
            }
            case FaultOpening::Answer:
                response = FaultAnswer(*fault);
                Answer(in, response, std::nullopt, out);
                return;
        }
    }
    Dispatch(request, response);
    // A set answer or a route goes out as it was made, a 206 and its parts included: the library
    // would otherwise cut its body to the range asked for.
    if (response.file.empty()) const_cast<httplib::Request&>(in).ranges.clear();
    Answer(in, response, fault, out);
    if (!response.file.empty()) OfferRange(in, response.file, SendsWholeBody(fault), out);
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
    ServeFile(root, request.path, response);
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

    const BodyPlan plan = PlanBody(fault, source->size, [&in] { return SocketOf(in); });
    if (plan.announced == 0) {
        // An empty body has no piece to stall in: the head waits instead.
        if (plan.pauseAt == 0 && !stop->Pause(plan.socket, plan.pauseMs)) {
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
                             *stop, log, path);
        });
}

std::optional<Response> DevServer::Impl::SetAnswerOf(const std::vector<std::string>& names) const {
    std::lock_guard lock(answerMutex);
    for (const std::string& name : names) {
        const auto found = answers.find(name);
        if (found != answers.end()) return found->second;
    }
    return std::nullopt;
}

DevServer::DevServer(Path root) : impl_(std::make_unique<Impl>(std::move(root))) {
    AddControlEndpoints(*this);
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
    try {
        s.stop.emplace();
    } catch (const std::runtime_error&) {
        server.stop();
        throw;
    }
    s.port = bound;
    s.host = host;
    s.started = true;
    s.listener = std::thread([&s] {
        s.server.listen_after_bind();
        s.listenEnded = true;
    });
    // The library ignores a stop that comes before it runs, so Stop must not come earlier.
    while (!server.is_running() && !s.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DevServer::Stop() {
    Impl& s = *impl_;
    std::lock_guard lock(s.lifeMutex);
    if (!s.started || s.stopped) return;
    s.stopped = true;
    s.stop->Raise();
    s.server.stop();
    HangUpConnectionsOn(s.port);
    s.listener.join();
    s.stop.reset();
}

int DevServer::Port() const { return impl_->port; }

const Path& DevServer::Root() const { return impl_->root; }

std::string DevServer::BaseUrl() const {
    const std::string& host = impl_->host;
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port);
}

void DevServer::SetFault(const std::string& path, const Fault& fault) { impl_->faults.Set(path, fault); }

void DevServer::ClearFaults() { impl_->faults.Clear(); }

int64_t DevServer::Hits(const std::string& path) const {
    return path.empty() ? impl_->log.HitsInAll() : impl_->log.Hits(impl_->CountedAs(path));
}

int64_t DevServer::BytesSent(const std::string& path) const {
    return path.empty() ? impl_->log.SentInAll() : impl_->log.Sent(impl_->CountedAs(path));
}

std::optional<Request> DevServer::LastRequest(const std::string& path) const {
    return impl_->log.Last(impl_->CountedAs(path));
}

void DevServer::SetLatency(int64_t ms) { impl_->latencyMs = std::max<int64_t>(ms, 0); }

void DevServer::SetAnswer(const std::string& path, int status, std::string body) {
    Response answer;
    answer.status = status;
    answer.contentType = ContentTypeOf(path);
    answer.body = std::move(body);
    SetAnswer(path, std::move(answer));
}

void DevServer::SetAnswer(const std::string& path, Response answer) {
    std::lock_guard lock(impl_->answerMutex);
    impl_->answers.insert_or_assign(path, std::move(answer));
}

}  // namespace launcher::dev
