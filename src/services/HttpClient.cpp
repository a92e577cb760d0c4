/*
 * Runs the launcher's GET and POST requests through HttpExchange and turns their outcomes into the
 * errors its callers handle. RequestUrl builds the address, a sink takes the body as it arrives,
 * and afterwards ThrowOnFault turns a stop into Cancelled and a fault into an HttpError with text
 * in both languages. For partial answers the sinks check the claimed range before they pass bytes
 * on. They report a refusal through a flag that is examined once the exchange has returned, so the
 * order of the checks after each exchange decides which error the caller sees.
 */
#include "services/HttpClient.h"

#include <algorithm>
#include <optional>

#include "platform/Http.h"
#include "services/Errors.h"
#include "services/Text.h"

namespace launcher {

namespace {

// The absolute address of `path` under `base`, or HttpError "bad address".
std::string RequestUrl(WideView base, std::string_view path) {
    HttpUrlParts parts;
    if (!ParseHttpUrl(ToUtf8(base), parts)) {
        throw HttpError({u"bad address " + WideString(base), u"địa chỉ không hợp lệ " + WideString(base)}, true, 0);
    }
    std::string basePath = parts.path;
    while (!basePath.empty() && basePath.back() == '/') basePath.pop_back();
    return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + basePath +
           ToUtf8(UrlEncodePath(path));
}

HttpError WrongRange(std::string_view path) {
    const WideString shown = ToWide(path);
    return HttpError({u"wrong range for " + shown, u"máy chủ gửi sai đoạn của " + shown}, false, 206);
}

HttpError TooLarge(std::string_view path) {
    const WideString shown = ToWide(path);
    return HttpError({u"too large: " + shown, u"máy chủ gửi nhiều hơn dự kiến: " + shown}, false, 0);
}

// Turns a failed exchange into the client's errors.
void ThrowOnFault(const HttpOutcome& outcome, std::string_view path) {
    // Tested before the fault, so a request the player stopped is reported as Cancelled even if a
    // fault was recorded as well.
    if (outcome.stopped) throw Cancelled();
    if (outcome.fault == HttpFault::None) return;
    const WideString shown = ToWide(path);
    if (outcome.fault == HttpFault::InsecureRedirect) {
        throw RedirectRefused({u"refused a redirect from HTTPS to HTTP for " + shown,
                               u"đã từ chối chuyển hướng từ HTTPS sang HTTP cho " + shown});
    }
    if (outcome.fault == HttpFault::OtherOriginRedirect) {
        throw RedirectRefused({u"refused a redirect to another server for " + shown,
                               u"đã từ chối chuyển hướng sang máy chủ khác cho " + shown});
    }
    if (outcome.fault == HttpFault::TooLarge) throw TooLarge(path);
    if (outcome.fault == HttpFault::TooSlow) {
        throw HttpError({u"too slow: " + shown, u"tải quá chậm: " + shown}, false, 0);
    }
    // What is left is reported with its numeric code. It counts as unreachable only when the fault
    // is Head and the outcome says so too; any other fault leaves that field false.
    const WideString code = Decimal(outcome.code);
    throw HttpError({u"network error " + code + u" for " + shown, u"lỗi mạng " + code + u" khi tải " + shown},
                    outcome.fault == HttpFault::Head && outcome.unreachable, 0);
}

// A sink that gathers the body; the exchange's limit bounds it.
BodySink Gather(std::string& out) {
    // The sink holds a reference to `out`, which must therefore outlive the exchange.
    return [&out](const char* data, size_t size) {
        out.append(data, size);
        return true;
    };
}

}  // namespace

void OpenHttpSession() { OpenHttp(); }

void CloseHttpSession() { CloseHttp(); }

// '/', '?', '&' and '=' are kept, so the path may carry a query. '%' is not kept, so the input
// must not be encoded already: "%20" would become "%2520".
WideString UrlEncodePath(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    WideString out;
    out.reserve(path.size());
    // Read as unsigned, because the value indexes Hex below: a space (0x20) becomes "%20", and the
    // UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '&' || c == '-' || c == '.' || c == '/' || c == '=' || c == '?' ||
                          c == '_' || c == '~';
        if (keep) {
            out += static_cast<char16_t>(c);
        } else {
            out += u'%';
            out += static_cast<char16_t>(Hex[c >> 4]);
            out += static_cast<char16_t>(Hex[c & 15]);
        }
    }
    return out;
}

// Streams the body to `sink`, and asks for the rest of a file when options.from is not negative.
// The server may still answer such a request with 200 and the whole file, which goes to the same
// sink from byte 0; a caller that resumes must look at the status in options.head to know where
// the bytes belong.
void HttpGetStream(WideView base, std::string_view path, const BodySink& sink,
                   const HttpGetOptions& options) {
    HttpHead ownHead;
    // The checks below read the head while the body is still arriving, so one is needed even when
    // the caller did not ask for it.
    HttpHead& head = options.head ? *options.head : ownHead;
    bool rangeRefused = false;
    uint64_t partBytes = 0;
    // How many bytes a part may bring: with a limit of 1000 and a start of 600 it is 400, and 0
    // when the start is at or past the limit. The comparison comes first because the subtraction
    // is unsigned.
    const uint64_t room = options.from < 0 ? 0
                          : options.limit > static_cast<uint64_t>(options.from)
                              ? options.limit - static_cast<uint64_t>(options.from)
                              : 0;
    // A part must start where it was asked for, or it would land at the wrong place, and claim no
    // more than the body can still hold from there, counted against the limit, nor another whole
    // size or another length than the rest when the whole size is known.
    const auto partFits = [&] {
        if (head.rangeStart != options.from) return false;
        if (head.contentLength >= 0 && static_cast<uint64_t>(head.contentLength) > room) return false;
        if (options.size < 0) return true;
        // With a size of 1000 and a start of 600, the part must name a total of 1000 and a length
        // of 400; a value the server did not give is negative and passes.
        return (head.rangeTotal < 0 || head.rangeTotal == options.size) &&
               (head.contentLength < 0 || head.contentLength == options.size - options.from);
    };
    const BodySink checked = [&](const char* data, size_t size) {
        if (head.status == 206) {
            // The head is judged before the first byte is passed on. After that the running count
            // is held to `room` for a server that sends more than it claimed; partBytes never
            // exceeds room, so the subtraction cannot wrap.
            if ((partBytes == 0 && !partFits()) || size > room - partBytes) {
                rangeRefused = true;
                return false;
            }
            partBytes += size;
        }
        return sink(data, size);
    };
    const HttpOutcome outcome = HttpExchange(RequestUrl(base, path),
                                             {.onlyOk = true,
                                              .rangeFrom = options.from,
                                              .ifRange = options.ifRange,
                                              .head = &head,
                                              .stallMs = options.stallMs,
                                              .compressed = options.compressed,
                                              .limit = options.limit,
                                              .stop = options.stop,
                                              .keepsUp = options.keepsUp},
                                             options.from >= 0 ? checked : sink);
    const std::string_view name = options.shownAs.empty() ? path : options.shownAs;
    // A part refused at its head, as longer than any limit, or one without a body, is judged as
    // one whose first byte came.
    if (options.from >= 0 && head.status == 206 && !partFits()) rangeRefused = true;
    // Must come before the stoppedBySink test: `checked` refuses by returning false, which would
    // otherwise look like a caller's sink that had enough and end as a success.
    if (rangeRefused) throw WrongRange(name);
    ThrowOnFault(outcome, name);
    // A sink that returns false ends the request without an error and without the status check
    // below.
    if (outcome.stoppedBySink) return;
    // 206 counts as success only when a range was asked for.
    if (outcome.status != 200 && !(options.from >= 0 && outcome.status == 206)) {
        const WideString status = Decimal(outcome.status);
        const WideString shown = ToWide(name);
        throw HttpError({u"HTTP " + status + u" " + shown, u"máy chủ trả lời HTTP " + status + u" cho " + shown},
                        false, outcome.status);
    }
}

// Returns Refused when the server does not serve the ranges, so that the caller can choose another
// way, and throws for answers that are broken. Of the options only stallMs, limit, stop and
// shownAs are used here.
SpansAnswer HttpGetSpans(WideView base, std::string_view path, const std::vector<ByteSpan>& spans,
                         const SpanSink& sink, const HttpGetOptions& options) {
    HttpHead head;
    std::optional<ByterangesReader> parts;
    // While this is negative and `parts` is empty, the form of the answer has not been decided;
    // the first piece of the body settles it.
    int64_t at = -1;  // where the next byte of a single part goes
    bool refused = false;
    bool unreadable = false;
    const std::string ranges = RangeValue(spans);
    // One part may cover several spans, with the gaps between them, but nothing outside them all.
    const std::vector<ByteSpan> hull = spans.empty() ? std::vector<ByteSpan>()
                                                     : std::vector<ByteSpan>{{spans.front().first,
                                                                              spans.back().first + spans.back().size -
                                                                                  spans.front().first}};
    // For spans 0-99 and 200-299 the hull is 0-299, so a single part covering all of it is
    // accepted and the sink also receives the gap, bytes 100 to 199. A multipart answer is held to
    // the spans themselves by ByterangesReader.
    const BodySink body = [&](const char* data, size_t size) {
        if (head.status != 206) {
            refused = true;
            return false;
        }
        if (!parts && at < 0) {
            // A multipart type comes first, as each part then names its own range; otherwise the
            // answer's own Content-Range gives the place of the single part.
            const std::string boundary = ByterangesBoundary(head.contentType);
            if (!boundary.empty()) {
                parts.emplace(boundary, spans, sink);
            } else if (head.rangeStart >= 0) {
                at = head.rangeStart;
            } else {
                unreadable = true;
                return false;
            }
        }
        if (parts) {
            // The reader's refusal is kept as a flag, which ends the exchange and becomes the
            // wrong-range error after it.
            try {
                parts->Feed(data, size);
            } catch (const std::runtime_error&) {
                unreadable = true;
                return false;
            }
        } else {
            // Each piece is checked before it reaches the sink, so a part that runs past the hull
            // is cut off there.
            if (!InsideSpans(hull, at, static_cast<int64_t>(size))) {
                unreadable = true;
                return false;
            }
            sink(at, data, size);
            at += static_cast<int64_t>(size);
        }
        return true;
    };
    const HttpOutcome outcome = HttpExchange(RequestUrl(base, path),
                                             {.onlyOk = true,
                                              .ranges = ranges,
                                              .head = &head,
                                              .stallMs = options.stallMs,
                                              .limit = options.limit,
                                              .stop = options.stop},
                                             body);
    // The whole file is larger than the spans' limit: refused at its head, before any byte of it.
    if (outcome.stopped) throw Cancelled();
    // Tested before ThrowOnFault, since a whole file refused for its size also carries a fault,
    // yet it only means that the server ignored the ranges.
    if (refused || head.status == 200 || head.status == 416) return SpansAnswer::Refused;
    const std::string_view name = options.shownAs.empty() ? path : options.shownAs;
    ThrowOnFault(outcome, name);
    // A multipart body that ended before its closing boundary is an error, even though the sink
    // already has the bytes of the parts that came.
    if (unreadable || (parts && !parts->Complete())) throw WrongRange(name);
    // Reached by an answer of another status that gave the sink no body.
    if (outcome.status != 206) {
        const WideString status = Decimal(outcome.status);
        const WideString shown = ToWide(name);
        throw HttpError({u"HTTP " + status + u" " + shown, u"máy chủ trả lời HTTP " + status + u" cho " + shown},
                        false, outcome.status);
    }
    return SpansAnswer::Served;
}

std::string HttpGetText(WideView base, std::string_view path, uint64_t limit,
                        const HttpGetOptions& options) {
    std::string out;
    HttpGetOptions bounded = options;
    // The smaller limit holds, so options can tighten the one passed in but not widen it.
    bounded.limit = std::min(limit, options.limit);
    // Throws on failure, so a text cut short by an error is not returned.
    HttpGetStream(base, path, Gather(out), bounded);
    return out;
}

// Unlike the GET functions, this one does not throw for a status such as 404 or 500: the caller
// must read response.status. Only a stop or a failed exchange throws.
HttpResponse HttpPostJson(WideView base, std::string_view path, std::string_view body,
                          uint64_t limit, const std::atomic<bool>* stop) {
    HttpResponse response;
    // The answer is read whole under the limit, which counts decoded bytes. The body is meant
    // for this server alone: a redirect elsewhere is not followed.
    const HttpOutcome outcome = HttpExchange(
        RequestUrl(base, path),
        {.post = true, .body = body, .compressed = true, .limit = limit, .sameOrigin = true, .stop = stop},
        Gather(response.body));
    ThrowOnFault(outcome, path);
    response.status = outcome.status;
    return response;
}

}  // namespace launcher
