// ze-devserver: serves a published tree over HTTP for the demo and for scripts, with faults set on
// the command line or later through the /_dev/ control endpoints, until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/SmallFiles.h"
#include "ze-devserver/DevServer.h"

namespace {

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "ze-devserver: %s\n"
                 "usage: ze-devserver --root DIR [--host 127.0.0.1] [--port N] [--port-file FILE]"
                 " [--fault PATH=KIND[:VALUE[:TIMES]]]...\n"
                 "kinds: status, stall, stall-body, cut, short, long, corrupt, slow, drop\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;
    std::string root;
    std::string host = "127.0.0.1";
    std::string portFile;
    int port = 0;
    std::vector<std::pair<std::string, dev::Fault>> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return Usage("missing value after " + std::string(option));
        const std::string_view value = argv[++i];
        if (option == "--root") {
            root = value;
        } else if (option == "--host") {
            host = value;
        } else if (option == "--port") {
            const char* end = value.data() + value.size();
            const auto [stop, error] = std::from_chars(value.data(), end, port);
            if (error != std::errc() || stop != end || port < 0 || port > 65535) {
                return Usage("bad port " + std::string(value));
            }
        } else if (option == "--port-file") {
            portFile = value;
        } else if (option == "--fault") {
            try {
                faults.push_back(dev::ParseFaultSpec(value));
            } catch (const std::exception& error) {
                return Usage(error.what());
            }
        } else {
            return Usage("unknown option " + std::string(option));
        }
    }
    if (root.empty()) return Usage("--root is required");

    // Blocked before the server's threads start, so they inherit the mask and only sigwait
    // below takes these signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    dev::DevServer server(root);
    for (const auto& [path, fault] : faults) server.SetFault(path, fault);
    try {
        server.Start(host, port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ze-devserver: %s\n", error.what());
        return 1;
    }
    std::printf("serving %s at %s\n", root.c_str(), server.BaseUrl().c_str());
    std::fflush(stdout);
    if (!portFile.empty() && !WriteFileAtomic(portFile, std::to_string(server.Port()) + "\n")) {
        std::fprintf(stderr, "ze-devserver: cannot write %s\n", portFile.c_str());
        return 1;
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
