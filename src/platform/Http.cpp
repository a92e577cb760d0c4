#include "platform/Http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <exception>

namespace launcher {

namespace {

HttpTimeouts Timeouts;

// One easy handle per thread, so that each worker keeps its own connections alive between
// requests; it is released when the thread ends.
struct ThreadHandle {
    CURL* handle = nullptr;
    ~ThreadHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
};

thread_local ThreadHandle Handle;

struct Transfer {
    const HttpPieceSink* sink = nullptr;
    CURL* handle = nullptr;
    bool onlyOk = false;
    bool headDone = false;
    bool stoppedBySink = false;
    bool refused = false;  // the answer was not 200 and its body is not wanted
    bool timedOut = false;
    // The last moment bytes moved either way, and the counts seen then.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0, lastUp = 0;
    std::exception_ptr error;
};

// Called at least once a second while a transfer lives: ends it once nothing has moved for the
// receive time-out, whether the head or the body is awaited.
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down != transfer->lastDown || up != transfer->lastUp) {
        transfer->lastDown = down;
        transfer->lastUp = up;
        transfer->lastActivity = now;
        return 0;
    }
    if (now - transfer->lastActivity > std::chrono::milliseconds(Timeouts.receiveMs)) {
        transfer->timedOut = true;
        return 1;
    }
    return 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // The blank line that ends a head; heads of interim and redirect answers do not count.
    if (bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n')) {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && (status < 300 || status >= 400 || status == 304)) {
            transfer->headDone = true;
            if (transfer->onlyOk && status != 200) {
                transfer->refused = true;
                return 0;
            }
        }
    }
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->headDone = true;
    try {
        if (!(*transfer->sink)(data, bytes)) {
            transfer->stoppedBySink = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        transfer->error = std::current_exception();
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
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const char* line) { list = curl_slist_append(list, line); }
};

}  // namespace

void OpenHttp(const HttpTimeouts& timeouts) {
    Timeouts = timeouts;
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void CloseHttp() {
    if (Handle.handle) {
        curl_easy_cleanup(Handle.handle);
        Handle.handle = nullptr;
    }
    curl_global_cleanup();
}

bool ParseHttpUrl(const std::string& url, HttpUrlParts& parts) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    ok = ok && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    ok = ok && curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    ok = ok && curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK;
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
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
    curl_url_cleanup(u);
    return ok;
}

HttpOutcome HttpExchange(const std::string& url, std::string_view body, bool post, bool onlyOk,
                         const HttpPieceSink& sink) {
    HttpOutcome outcome;
    if (!Handle.handle) Handle.handle = curl_easy_init();
    CURL* curl = Handle.handle;
    if (!curl) {
        outcome.fault = HttpFault::Head;
        outcome.code = CURLE_FAILED_INIT;
        return outcome;
    }
    // A reset keeps the handle's connection and name caches but forgets the previous options.
    curl_easy_reset(curl);

    Transfer transfer;
    transfer.sink = &sink;
    transfer.handle = curl;
    transfer.onlyOk = onlyOk;

    HeaderList headers;
    headers.Add("Cache-Control: no-cache");
    headers.Add("Expect:");
    headers.Add(body.empty() ? "Content-Type:" : "Content-Type: application/json");

    const bool secure = url.compare(0, 8, "https://") == 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "VoZodevozo/2.0");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, Timeouts.connectMs);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }

    CURLcode code = curl_easy_perform(curl);
    if (transfer.timedOut) code = CURLE_OPERATION_TIMEDOUT;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = static_cast<int>(status);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

    if (transfer.error) std::rethrow_exception(transfer.error);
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
