// Runs every test with the hash algorithms fetched and broken pipes ignored, as the programs do at
// start-up, and with a Vietnamese desktop, so that a folder without a language setting speaks
// Vietnamese whatever the machine's locale; the tests of the language choice set their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <stdlib.h>

#include "platform/Process.h"
#include "services/Hashing.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ::unsetenv("LC_ALL");
    ::setenv("LC_MESSAGES", "vi_VN.UTF-8", 1);
    // What the programs keep in the user's cache (the measured size of Wine prefixes) goes to a
    // folder of this run's own, never the real one.
    char cache[] = "/tmp/ze-tests-cache-XXXXXX";
    if (::mkdtemp(cache)) ::setenv("XDG_CACHE_HOME", cache, 1);
    launcher::IgnoreBrokenPipes();
    launcher::OpenHashProviders();
    const int result = RUN_ALL_TESTS();
    launcher::CloseHashProviders();
    std::error_code error;
    std::filesystem::remove_all(cache, error);
    return result;
}
