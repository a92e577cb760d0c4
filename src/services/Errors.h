// The failures that services, the update run and the launch throw.
#pragma once

#include <stdexcept>
#include <string>

namespace launcher {

// A request that failed. The message is short English UTF-8; callers turn the fields into texts.
struct HttpError : std::runtime_error {
    HttpError(const std::string& message, bool unreachable_, int status_)
        : std::runtime_error(message), unreachable(unreachable_), status(status_) {}
    bool unreachable;  // the server could not be reached at all (address, connection, time-out)
    int status;        // the code of a non-200 answer to a GET; 0 otherwise
};

// A redirect the client would not follow: from HTTPS to HTTP, or off a request's own server.
struct RedirectRefused : HttpError {
    explicit RedirectRefused(const std::string& message) : HttpError(message, false, 0) {}
};

// The player stopped the running task.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace launcher
