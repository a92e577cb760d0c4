// Peak memory of reading one content index: bench_read_index BASE_URL. Prints the entries read,
// the resident size before the read and the peak during it.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "services/HttpClient.h"
#include "services/Text.h"
#include "update/Index.h"

using namespace launcher;

namespace {

// Current resident size in KiB, from /proc/self/status.
long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_read_index BASE_URL\n");
        return 2;
    }
    OpenHttpSession();
    // A first small request loads the libraries' code and tables so that they count as baseline.
    try {
        HttpGetText(ToWide(argv[1]), "/content-url.txt", 1024);
    } catch (const std::exception&) {
    }
    const long before = ResidentKib();
    const auto entries = ReadIndex(ToWide(argv[1]), "content-index.txt", ContentIndexMagic, false, nullptr);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("entries %zu\nresident before (KiB) %ld\npeak resident (KiB) %ld\n", entries.size(),
                before, usage.ru_maxrss);
    CloseHttpSession();
    return 0;
}
