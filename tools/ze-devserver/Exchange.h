// One request and its answer as the dev server's route handlers see them.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/Files.h"

namespace launcher::dev {

// One request as a route handler sees it.
struct Request {
    std::string method;
    std::string target;                          // as received: still encoded, with the query
    std::string path;                            // percent-decoded, without the query
    std::map<std::string, std::string> query;    // decoded parameters ("+" read as a space)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int remotePort = 0;  // the client's side of the connection: one port per connection
};

// The answer a route handler fills in: `body`, or the content of `file` when that is set.
struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::map<std::string, std::string> headers;  // further header fields, such as "Location"
    std::string body;
    Path file;
};

using RouteHandler = std::function<void(const Request&, Response&)>;

// Replaces the whole answer with `status` and the one-line body "STATUS TEXT".
void SetError(Response& response, int status, const char* text);

}  // namespace launcher::dev
