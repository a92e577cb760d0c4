/*
 * Registers routes that turn query parameters into calls on the DevServer and answer with one line
 * of text. The handlers keep a reference to the server, whose own route list holds them.
 * DevServer's constructor calls this once its Impl exists, because AddRoute stores the routes
 * there.
 */
#include "ze-devserver/ControlEndpoints.h"

#include <stdexcept>
#include <string>

#include "ze-devserver/DevServer.h"

namespace launcher::dev {

namespace {

// A missing parameter looks the same as an empty one: the fault route refuses an empty path, while
// Hits and BytesSent take it to mean the total.
std::string Parameter(const Request& request, const char* name) {
    const auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

}  // namespace

void AddControlEndpoints(DevServer& server) {
    server.AddRoute("POST", "/_dev/fault", [&server](const Request& request, Response& response) {
        try {
            const std::string path = Parameter(request, "path");
            // Thrown before SetFault, so the faults already set stay as they were.
            if (path.empty()) throw std::invalid_argument("no fault path");
            server.SetFault(path, MakeFault(Parameter(request, "kind"), Parameter(request, "value"),
                                            Parameter(request, "times")));
            response.body = "ok\n";
        } catch (const std::invalid_argument& error) {
            response.status = 400;
            response.body = std::string(error.what()) + "\n";
        }
    });
    server.AddRoute("POST", "/_dev/clear", [&server](const Request&, Response& response) {
        server.ClearFaults();
        response.body = "ok\n";
    });
    server.AddRoute("GET", "/_dev/hits", [&server](const Request& request, Response& response) {
        response.body = std::to_string(server.Hits(Parameter(request, "path"))) + "\n";
    });
    server.AddRoute("GET", "/_dev/bytes", [&server](const Request& request, Response& response) {
        response.body = std::to_string(server.BytesSent(Parameter(request, "path"))) + "\n";
    });
}

}  // namespace launcher::dev
