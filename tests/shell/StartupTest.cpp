#include "shell/Startup.h"

#include <gtest/gtest.h>

#include "services/Hashing.h"

namespace launcher {
namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string server;
    int32_t updatedPid;
    bool repair;
    bool play;
};

TEST(StartupTest, CommandLineOptionsInAnyCase) {
    const CommandLineCase cases[] = {
        {{}, "", 0, false, false},
        {{"--SERVER", "10.0.0.5"}, "10.0.0.5", 0, false, false},
        {{"--Server", "a", "--server", "b"}, "b", 0, false, false},
        {{"--updated", "4242", "--PLAY"}, "", 4242, false, true},
        {{"--updated", "12abc"}, "", 0, false, false},
        {{"--updated", "99999999999"}, "", 0, false, false},
        {{"--repair", "stray", "--Repair"}, "", 0, true, false},
        // An option that needs a value and comes last is ignored.
        {{"--play", "--server"}, "", 0, false, true},
        {{"--updated"}, "", 0, false, false},
        // The value is taken as it stands, even when it looks like an option.
        {{"--server", "--repair"}, "--repair", 0, false, false},
    };
    for (const CommandLineCase& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        const std::string where = testing::PrintToString(c.arguments);
        EXPECT_EQ(line.server, c.server) << where;
        EXPECT_EQ(line.updatedPid, c.updatedPid) << where;
        EXPECT_EQ(line.repair, c.repair) << where;
        EXPECT_EQ(line.play, c.play) << where;
    }
}

TEST(StartupTest, InstanceNameIgnoresAsciiLetterCase) {
    const std::string name = InstanceName("/home/Player/Games/ZE Velor");
    EXPECT_EQ(name, "VoZodevozo-" + HashString("/home/player/games/ze velor", Sha1));
    EXPECT_EQ(name.size(), 51u);
    EXPECT_EQ(InstanceName("/HOME/PLAYER/games/ze velor"), name);
    EXPECT_NE(InstanceName("/home/player/games/ze velor2"), name);
    // Bytes of other letters are hashed as they are.
    EXPECT_NE(InstanceName("/games/Ă"), InstanceName("/games/ă"));
}

}  // namespace
}  // namespace launcher
