// The failures that services, the update run and the launch throw.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "services/Text.h"

namespace launcher {

// A failure the player reads about, in both languages; what() gives the English text.
struct ShownError : std::runtime_error {
    explicit ShownError(TextPair text_) : std::runtime_error(ToUtf8(text_.en)), text(std::move(text_)) {}
    TextPair text;
};

// A request that failed. The message is short English UTF-8, with its Vietnamese in `text`;
// callers turn the fields into texts.
struct HttpError : ShownError {
    HttpError(TextPair text_, bool unreachable_, int status_)
        : ShownError(std::move(text_)), unreachable(unreachable_), status(status_) {}
    // A failure with the same words in both languages.
    HttpError(const std::string& message, bool unreachable_, int status_)
        : HttpError(Untranslated(ToWide(message)), unreachable_, status_) {}
    bool unreachable;  // the server could not be reached at all (address, connection, time-out)
    int status;        // the code of a non-200 answer to a GET; 0 otherwise
};

// A redirect the client would not follow: from HTTPS to HTTP, or off a request's own server.
struct RedirectRefused : HttpError {
    explicit RedirectRefused(TextPair text_) : HttpError(std::move(text_), false, 0) {}
};

// The player stopped the running task.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace launcher
