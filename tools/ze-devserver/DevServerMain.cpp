// ze-devserver: serves a published tree over HTTP for the demo and for scripts, with the launcher's
// news, status and ticket endpoints, faults set on the command line or later through the /_dev/
// control endpoints, and optionally a game server stand-in, until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/ProgramVersion.h"
#include "services/SmallFiles.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/GameServer.h"
#include "ze-devserver/LauncherEndpoints.h"

namespace {

// Printed to stdout for --help, and to stderr after the reason when the command line is refused.
constexpr char UsageText[] =
    "usage: ze-devserver --root DIR [--host 127.0.0.1] [--port N] [--port-file FILE]"
    " [--fault PATH=KIND[:VALUE[:TIMES]]]...\n"
    "         [--latency MS]\n"
    "         [--news FILE] [--players N] [--refuse-ticket TEXT]\n"
    "         [--game-port N [--game-list c1|c2|silent] [--game-loads L,L,...]]\n"
    "       ze-devserver --help | --version\n"
    "kinds: status, stall, stall-body, cut, short, long, corrupt, slow, drop, grow, gzip,\n"
    "       no-range, refuse-range\n"
    "--latency MS holds every answer's head for MS milliseconds: one round trip per request, as\n"
    "a distant server costs.\n";

// Prints the reason and the usage text to stderr and returns 2, which main passes on as its exit
// code. Failures after the command line is accepted return 1 instead, so a script can tell the two
// apart.
int Usage(const std::string& why) {
    std::fprintf(stderr, "ze-devserver: %s\n%s", why.c_str(), UsageText);
    return 2;
}

// A whole decimal number from `low` to `high`.
bool ParseNumber(std::string_view text, int low, int high, int& number) {
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or "+", and sets an error instead of wrapping when the
    // digits overflow an int.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // Stopping short of the end refuses trailing text: "80x" parses as 80 but stops at the x.
    // `number` may already be overwritten when this returns false, so callers must not use it
    // then.
    return !text.empty() && error == std::errc() && stop == end && number >= low &&
           number <= high;
}

// "10,85,40": the loads of the stand-in's server list, each from 0 to 255.
bool ParseLoads(std::string_view text, std::vector<uint8_t>& loads) {
    // Clearing first makes the given list replace the caller's default loads rather than extend
    // them. An empty text leaves the list empty and succeeds.
    loads.clear();
    while (!text.empty()) {
        const size_t comma = text.find(',');
        int load = 0;
        // For "10,85,40" the passes read "10", "85" and "40"; with no comma left, npos makes
        // substr take the whole rest. An empty item between commas, as in "10,,40", fails in
        // ParseNumber.
        if (!ParseNumber(text.substr(0, comma), 0, 255, load)) return false;
        loads.push_back(static_cast<uint8_t>(load));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;
    std::string root;
    std::string host = "127.0.0.1";
    std::string portFile;
    int port = 0;
    // Kept until the whole line is read, because the server that takes them needs the root, which
    // may come after them.
    std::vector<std::pair<std::string, dev::Fault>> faults;
    std::string newsFile, refusal;
    int players = 0;
    int latency = 0;
    int gamePort = -1;
    std::string gameList = "c2";
    std::vector<uint8_t> gameLoads = {35, 60, 20};
    // A first pass looks for --help and --version at any position, so they win even when other
    // arguments are wrong or incomplete.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("ze-devserver %s\n", std::string(ProgramVersion()).c_str());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // The options left all take a value, so arguments are read in pairs. This test comes
        // before the name is looked at: a lone unknown option at the end is reported as lacking
        // its value.
        if (i + 1 >= argc) return Usage("missing value after " + std::string(option));
        const std::string_view value = argv[++i];
        if (option == "--root") {
            root = value;
        } else if (option == "--host") {
            host = value;
        } else if (option == "--port") {
            if (!ParseNumber(value, 0, 65535, port)) return Usage("bad port " + std::string(value));
        } else if (option == "--port-file") {
            portFile = value;
        } else if (option == "--fault") {
            try {
                faults.push_back(dev::ParseFaultSpec(value));
            } catch (const std::exception& error) {
                return Usage(error.what());
            }
        } else if (option == "--latency") {
            if (!ParseNumber(value, 0, 600000, latency)) {
                return Usage("bad latency " + std::string(value));
            }
        } else if (option == "--news") {
            newsFile = value;
        } else if (option == "--players") {
            if (!ParseNumber(value, 0, INT_MAX, players)) {
                return Usage("bad player count " + std::string(value));
            }
        } else if (option == "--refuse-ticket") {
            refusal = value;
        } else if (option == "--game-port") {
            if (!ParseNumber(value, 0, 65535, gamePort)) {
                return Usage("bad game port " + std::string(value));
            }
        } else if (option == "--game-list") {
            gameList = value;
        } else if (option == "--game-loads") {
            if (!ParseLoads(value, gameLoads)) return Usage("bad loads " + std::string(value));
        } else {
            return Usage("unknown option " + std::string(option));
        }
    }
    if (root.empty()) return Usage("--root is required");
    std::string news;
    if (!newsFile.empty()) {
        std::error_code error;
        // The error_code overload returns false for a path that cannot be examined, where the
        // other one would throw out of main.
        if (!std::filesystem::is_regular_file(newsFile, error)) {
            return Usage("no news document at " + newsFile);
        }
        news = ReadFileUpTo(newsFile, UINT64_MAX);
    }
    dev::GameServerScript gameScript;
    try {
        // Built before any port is bound, and even without --game-port, so a list or loads that
        // ListScript refuses end the program as a usage error.
        gameScript = dev::ListScript(gameList, gameLoads);
    } catch (const std::exception& error) {
        return Usage(error.what());
    }

    // Blocked before the server's threads start, so they inherit the mask and only sigwait
    // below takes these signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    dev::DevServer server(root);
    // Faults, latency and endpoints are set before Start, so the first request already meets them.
    // Of two faults for one path, the later on the command line stays.
    for (const auto& [path, fault] : faults) server.SetFault(path, fault);
    server.SetLatency(latency);
    dev::LauncherEndpoints endpoints(server);
    endpoints.SetNewsDocument(news);
    endpoints.SetPlayers(players);
    if (!refusal.empty()) endpoints.RefuseTickets(refusal);
    std::unique_ptr<dev::GameServer> game;
    try {
        server.Start(host, port);
        if (gamePort >= 0) game = std::make_unique<dev::GameServer>(gameScript, host, gamePort);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ze-devserver: %s\n", error.what());
        return 1;
    }
    std::printf("serving %s at %s\n", root.c_str(), server.BaseUrl().c_str());
    if (game) {
        // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" with port
        // 7000 prints as [::1]:7000.
        const bool ipv6 = host.find(':') != std::string::npos;
        std::printf("game server stand-in at %s:%d\n",
                    (ipv6 ? "[" + host + "]" : host).c_str(), game->Port());
    }
    // Output to a pipe or file is buffered and the program is about to wait for a signal; without
    // the flush a script reading it could see nothing until exit.
    std::fflush(stdout);
    // Written after Start, when Port() gives the port really bound, so a script that asked for
    // port 0 can wait for this file and read the number.
    if (!portFile.empty() && !WriteFileAtomic(portFile, std::to_string(server.Port()) + "\n")) {
        std::fprintf(stderr, "ze-devserver: cannot write %s\n", portFile.c_str());
        return 1;
    }

    int signal = 0;
    // A signal that came during startup is still pending because it was blocked, so sigwait
    // returns at once for it.
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
