// The launcher's HTTP client: a streaming GET, a GET of a bounded text, and a JSON POST, each
// relative to a base address. Failures are HttpError (services/Errors.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.h"
#include "platform/Utf.h"
#include "services/ByteRanges.h"

namespace launcher {

// Receives the body in order, piece by piece; false ends the transfer without an error.
using BodySink = std::function<bool(const char* data, size_t size)>;

struct HttpResponse {
    int status = 0;    // 0 when it could not be read
    std::string body;  // decompressed
};

// How a GET asks for its body.
struct HttpGetOptions {
    // The most body bytes taken. An answer that announces more fails at its head, and a body that
    // grows past the limit fails there, both with HttpError "too large: " + path: a server cannot
    // send more than the caller expects.
    uint64_t limit = UINT64_MAX;
    // Accept gzip and deflate and decode them: only for a document read whole under a limit, which
    // then counts decoded bytes. Game content is asked for, and taken, as the server stores it, so
    // that no small compressed answer can unpack into a large file.
    bool compressed = false;
    // Raised from another thread to end the request at once with Cancelled.
    const std::atomic<bool>* stop = nullptr;
    // Asks for the body from this byte on (-1: all of it), with If-Range `ifRange` when not empty.
    // The server may answer 206 with the rest, or 200 with the whole body: `head` says which before
    // the first byte reaches the sink. A 206 whose range does not start there, or that announces or
    // sends more than the limit leaves from there on, fails with HttpError "wrong range for " +
    // path (status 206) before any byte reaches the sink; so does one that names another whole
    // size than `size`, or another length than the rest, when `size` is known.
    int64_t from = -1;
    int64_t size = -1;
    std::string_view ifRange = {};
    HttpHead* head = nullptr;
    // Ends the request, as unreachable, once nothing has moved for this long after it went out
    // (0: the HTTP settings' receive time-out).
    long stallMs = 0;
    // Asked how the body keeps up, as HttpRequestOptions::keepsUp; false ends the request with
    // HttpError "too slow: " + path.
    const std::function<bool(uint64_t moreBytes)>* keepsUp = nullptr;
    // The name errors give the request, when not its path: an object is named by what it serves.
    std::string_view shownAs = {};
};

// Opened at start-up before any task starts; closed at exit.
void OpenHttpSession();
void CloseHttpSession();

// Keeps letters, digits and & - . / = ? _ ~; every other byte becomes %XX (upper-case hex).
WideString UrlEncodePath(std::string_view path);

// Streams the body of `base` + `path` into the sink; throws HttpError, also for an answer other
// than 200 or a 206 to the range asked for (whose body is not read) and, as "too slow: " + path, for a body that stays below the
// minimum speed of the HTTP settings; Cancelled once the options' stop flag is raised.
void HttpGetStream(WideView base, std::string_view path, const BodySink& sink,
                   const HttpGetOptions& options = {});

// How a server answered a request for spans.
enum class SpansAnswer {
    Served,   // 206: one part, or multipart/byteranges
    Refused,  // 200 with the whole file, or 416: nothing of the body was taken
};

// Asks for the spans of `base` + `path` (apart, in order) in one request: one span as a plain
// range, several as one Range of several, which a server answers with multipart/byteranges or with
// one part that covers them. Gives `sink` the bytes of every part at their offsets in the file;
// whether they cover the spans is for the caller to check. The options' limit bounds the whole
// body, part heads included. Throws HttpError (also, as "wrong range for " + path, for a body that
// is not a readable answer, or has a part outside the spans, overlapping another, or more parts than
// spans: no byte of such a part reaches the sink) and Cancelled as HttpGetStream does.
SpansAnswer HttpGetSpans(WideView base, std::string_view path, const std::vector<ByteSpan>& spans,
                         const SpanSink& sink, const HttpGetOptions& options = {});

// The whole body; throws HttpError "too large: " + path once it exceeds `limit` (or the options'
// limit, when that is smaller).
std::string HttpGetText(WideView base, std::string_view path, uint64_t limit,
                        const HttpGetOptions& options = {});

// POSTs a JSON text; any status is returned to the caller, who decides. A redirect is followed
// only to the same scheme, host and port; one elsewhere throws RedirectRefused, as one from HTTPS
// to HTTP does for every request. A raised `stop` ends it with Cancelled.
HttpResponse HttpPostJson(WideView base, std::string_view path, std::string_view body,
                          uint64_t limit, const std::atomic<bool>* stop = nullptr);

}  // namespace launcher
