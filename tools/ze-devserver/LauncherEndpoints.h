// The service endpoints of the launcher's own tasks, on a DevServer's route table: the news
// document, the status document with a chosen player count and the launch ticket.
#pragma once

#include <memory>
#include <string>

#include "ze-devserver/DevServer.h"

namespace launcher::dev {

// Adds these routes to the server it is made with, which must not have started yet:
//   GET  /launcher/news.json          the file of that name in the tree when there is one, else
//   GET  /release/launcher/news.json  the news document set here, else 404
//   GET  /launcher/status.json        {"players": N}
//   POST /launcher/ticket             200 {"ticket": "..."}, or 403 {"message": ...} when refusing
// The answers may be changed at any time while the server runs. The routes share their state with
// this object, so either may end first.
class LauncherEndpoints {
public:
    explicit LauncherEndpoints(DevServer& server);

    // The document served where the tree has none; empty: none.
    void SetNewsDocument(std::string text);
    // The player count of the status document; 0 until set.
    void SetPlayers(int players);
    // Gives `ticket` to every request; empty (the default): a fresh random ticket to each.
    void GiveTickets(std::string ticket = {});
    // Refuses every request with {"message": {"vi": vi, "en": en}}.
    void RefuseTickets(const std::string& vi, const std::string& en);
    // Refuses every request with {"message": message}.
    void RefuseTickets(const std::string& message);
    // The ticket of the last 200 answer; empty before the first.
    std::string LastTicket() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace launcher::dev
