/*
 * Sends the build hash, device id and launcher version in one POST and turns the answer into a
 * ticket, an empty string or a thrown refusal. JsonQuote makes the values fit for the body.
 * LaunchStopRequested is handed to the request by address, so another thread can raise it while
 * the request runs.
 */
#include "launch/Ticket.h"

#include <stdexcept>

#include "services/Errors.h"
#include "services/HttpClient.h"
#include "services/Json.h"
#include "services/Text.h"

namespace launcher {

std::string JsonQuote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
        // count as below 0x20 and be dropped.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        // The three characters a"b come out as "a\"b", outer quotes included.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::atomic<bool> LaunchStopRequested{false};

std::string RequestLaunchTicket(std::string_view buildHash, std::string_view deviceId,
                                WideView serviceBase) {
    if (buildHash.empty() || deviceId.empty()) return {};
    const std::string body = "{\"build\":" + JsonQuote(buildHash) + ",\"device\":" +
                             JsonQuote(deviceId) + ",\"launcher\":" + JsonQuote(LauncherVersion) +
                             "}";

    HttpResponse response;
    try {
        response = HttpPostJson(serviceBase, "/launcher/ticket", body, TicketBodyLimit, &LaunchStopRequested);
    } catch (const RedirectRefused&) {
        // The request carries the device id; a server that sends it elsewhere is not trusted
        // with the launch either.
        throw ShownError({u"the server sent the ticket request on to another address.",
                          u"máy chủ chuyển yêu cầu vé vào game sang một địa chỉ khác."});
    } catch (const HttpError&) {
        return {};
    }
    JsonValue answer;
    // Parsed before the status is looked at, so an answer that is not JSON gives an empty ticket
    // whatever its status.
    try {
        answer = ParseJson(response.body);
    } catch (const std::runtime_error&) {
        return {};
    }

    if (response.status == 403) {
        TextPair refusal = LocalizedPair(Get(answer, "message"));
        if (refusal.empty()) {
            refusal = {u"This game version may not be used any more: update it.",
                       u"Phiên bản game này không còn được dùng: hãy cập nhật."};
        }
        throw ShownError(std::move(refusal));
    }
    if (response.status != 200) return {};
    // A missing "ticket" becomes the empty string, which the caller sees just like a failed
    // request.
    std::string ticket = TextOr(Get(answer, "ticket"), "");
    // An environment variable ends at the first NUL, so such a ticket could only arrive cut short.
    if (ticket.find('\0') != std::string::npos) return {};
    return ticket;
}

}  // namespace launcher
