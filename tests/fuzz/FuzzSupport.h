// Small helpers the libFuzzer harnesses share: a property check that stops the run on the input
// that broke it, and a scratch folder on a memory file system where there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::fuzz {

// Aborts with `what` when `holds` is false, so that libFuzzer saves the input as a crash.
inline void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken property: %s\n", what);
    std::abort();
}

// Reads the input after its first byte with `outcome(text, piece)` twice, whole and in pieces of
// 1 to 16 bytes as the first byte chooses, and checks that both readings give the same outcome.
template <typename Outcome>
void CheckPiecesAgree(const uint8_t* data, size_t size, const Outcome& outcome) {
    if (size == 0) return;
    const size_t piece = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Check(outcome(text, text.size() + 1) == outcome(text, piece), "pieces of any size give the same result");
}

// A new empty folder for one harness run, on /dev/shm when it exists (writes and flushes there
// cost no disk time), else in the temporary folder. Never removed: the run's process ends with it.
inline std::filesystem::path ScratchFolder(const char* name) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / (std::string("ze-fuzz-") + name + "-XXXXXX")).string();
    Check(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    return pattern;
}

}  // namespace launcher::fuzz
