// Runs every test with the hash algorithms fetched and broken pipes ignored, as the programs do at
// start-up.
#include <gtest/gtest.h>

#include "platform/Process.h"
#include "services/Hashing.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    launcher::IgnoreBrokenPipes();
    launcher::OpenHashProviders();
    const int result = RUN_ALL_TESTS();
    launcher::CloseHashProviders();
    return result;
}
