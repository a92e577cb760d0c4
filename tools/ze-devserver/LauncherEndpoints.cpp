/*
 * Gives a DevServer the launcher's news, player status and ticket routes, with answers that can be
 * changed while it runs. The constructor adds the routes, so it must run before the server's
 * Start. The handlers and the setters meet in one State, and its mutex guards every field because
 * requests arrive on the server's worker threads. The handlers share ownership of the State, so
 * they stay usable after this object is gone.
 */
#include "ze-devserver/LauncherEndpoints.h"

#include <cstdio>
#include <mutex>
#include <random>
#include <utility>

#include "launch/Ticket.h"

namespace launcher::dev {

namespace {

constexpr const char* JsonType = "application/json";

// 32 hex digits from the system's random source.
std::string FreshTicket() {
    std::random_device random;
    std::string ticket;
    for (int i = 0; i < 4; ++i) {
        char digits[9];
        // Each round gives 32 bits as exactly eight digits, padded with zeros (2a becomes
        // 0000002a), so four rounds always make 32; the ninth char holds the terminator.
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
        ticket += digits;
    }
    return ticket;
}

}  // namespace

struct LauncherEndpoints::State {
    mutable std::mutex mutex;
    std::string news;
    int players = 0;
    std::string ticket;   // given to every request; empty: a fresh one to each
    std::string refusal;  // the body of the 403 answer; empty: tickets are given
    std::string lastTicket;
};

LauncherEndpoints::LauncherEndpoints(DevServer& server) : state_(std::make_shared<State>()) {
    const auto news = [state = state_, &server](const Request& request, Response& response) {
        std::error_code error;
        // The leading slash is dropped because joining an absolute path would replace the root
        // instead of extending it. The root is asked for on each request, as it becomes canonical
        // only in Start.
        const Path file = server.Root() / request.path.substr(1);
        response.contentType = JsonType;
        // A news file in the published tree wins over the document that was set. It is looked for
        // on each request, so one added later is served from then on.
        if (std::filesystem::is_regular_file(file, error)) {
            response.file = file;
            return;
        }
        std::lock_guard lock(state->mutex);
        if (state->news.empty()) {
            response.status = 404;
            response.body = "404 Not Found\n";
        } else {
            response.body = state->news;
        }
    };
    server.AddRoute("GET", "/launcher/news.json", news);
    server.AddRoute("GET", "/release/launcher/news.json", news);

    server.AddRoute("GET", "/launcher/status.json", [state = state_](const Request&,
                                                                    Response& response) {
        std::lock_guard lock(state->mutex);
        response.contentType = JsonType;
        response.body = "{\"players\": " + std::to_string(state->players) + "}";
    });

    server.AddRoute("POST", "/launcher/ticket", [state = state_](const Request&,
                                                                Response& response) {
        std::lock_guard lock(state->mutex);
        response.contentType = JsonType;
        // A refusal goes before any ticket and leaves lastTicket as it was.
        if (!state->refusal.empty()) {
            response.status = 403;
            response.body = state->refusal;
            return;
        }
        state->lastTicket = state->ticket.empty() ? FreshTicket() : state->ticket;
        response.body = "{\"ticket\": " + JsonQuote(state->lastTicket) + "}";
    });
}

void LauncherEndpoints::SetNewsDocument(std::string text) {
    std::lock_guard lock(state_->mutex);
    // An empty text takes the document away, and the route answers 404 again unless the tree has
    // the file.
    state_->news = std::move(text);
}

void LauncherEndpoints::SetPlayers(int players) {
    std::lock_guard lock(state_->mutex);
    state_->players = players;
}

void LauncherEndpoints::GiveTickets(std::string ticket) {
    std::lock_guard lock(state_->mutex);
    state_->ticket = std::move(ticket);
    // Ends an earlier refusal, which would otherwise still win over the ticket set here.
    state_->refusal.clear();
}

void LauncherEndpoints::RefuseTickets(const std::string& vi, const std::string& en) {
    std::lock_guard lock(state_->mutex);
    state_->refusal =
        "{\"message\": {\"vi\": " + JsonQuote(vi) + ", \"en\": " + JsonQuote(en) + "}}";
}

void LauncherEndpoints::RefuseTickets(const std::string& message) {
    std::lock_guard lock(state_->mutex);
    // The stored text is the finished JSON body, so even an empty message refuses. The ticket set
    // earlier is kept, but only GiveTickets makes the route give tickets again.
    state_->refusal = "{\"message\": " + JsonQuote(message) + "}";
}

std::string LauncherEndpoints::LastTicket() const {
    // Returns a copy made under the lock; it is empty until a first ticket has been given.
    std::lock_guard lock(state_->mutex);
    return state_->lastTicket;
}

}  // namespace launcher::dev
