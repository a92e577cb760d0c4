// Measures HashFile throughput on one file: bench_hash_file FILE [ROUNDS]. Prints the best round
// of SHA-1 and of SHA-256 in MB/s (1 MB = 10^6 bytes), after one round that warms the page cache.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "services/Hashing.h"

using namespace launcher;

namespace {

double BestSeconds(const Path& file, HashKind kind, int rounds) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string digest = HashFile(file, kind);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (digest.empty()) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            std::exit(1);
        }
        if (took.count() < best) best = took.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hash_file FILE [ROUNDS]\n");
        return 2;
    }
    const Path file = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    OpenHashProviders();
    const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    BestSeconds(file, Sha1, 1);
    std::printf("HashFile sha1    %8.0f MB/s\n", megabytes / BestSeconds(file, Sha1, rounds));
    std::printf("HashFile sha256  %8.0f MB/s\n", megabytes / BestSeconds(file, Sha256, rounds));
    CloseHashProviders();
    return 0;
}
