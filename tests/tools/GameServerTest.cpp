/*
 * Checks the reply bytes that ListScript builds for the script names, and that GameServer binds
 * the address and port it is given.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ze-devserver/GameServer.h"

namespace launcher::dev {
namespace {

TEST(GameServerTest, ListScriptsFrameTheChosenLoads) {
    const GameServerScript c1 = ListScript("c1", {7, 200});
    EXPECT_EQ(c1.onConnect, GreetingPacket());
    // The length byte 0x0E is 14: six header bytes and four per load, which hold the entry's index
    // and its load, 200 being 0xC8.
    EXPECT_EQ(c1.onListRequest, std::string("\xC1\x0E\xF4\x06\x00\x02" "\x00\x00\x07\x00"
                                            "\x00\x01\xC8\x00", 14));
    const GameServerScript c2 = ListScript("c2", {});
    EXPECT_EQ(c2.onListRequest, std::string("\xC2\x00\x07\xF4\x06\x00\x00", 7));
    const GameServerScript silent = ListScript("silent", {1});
    EXPECT_TRUE(silent.onConnect.empty() && silent.onListRequest.empty() && !silent.hangUp);

    EXPECT_THROW(ListScript("c3", {1}), std::invalid_argument);
    // 63 loads need 6 + 4 * 63 = 258 bytes, more than one length byte can tell; c2 has two.
    EXPECT_THROW(ListScript("c1", std::vector<uint8_t>(63, 1)), std::invalid_argument);
    EXPECT_EQ(ListScript("c2", std::vector<uint8_t>(63, 1)).onListRequest.size(), 3u + 4 + 252);
}

TEST(GameServerTest, ListensOnTheChosenPortOnly) {
    int port = 0;
    {
        const GameServer any(GameServerScript{});
        port = any.Port();
        EXPECT_GT(port, 0);
    }
    const GameServer chosen(GameServerScript{}, "127.0.0.1", port);
    EXPECT_EQ(chosen.Port(), port);
    EXPECT_THROW(GameServer(GameServerScript{}, "127.0.0.1", port), std::runtime_error);
    EXPECT_THROW(GameServer(GameServerScript{}, "localhost", 0), std::runtime_error);
}

}  // namespace
}  // namespace launcher::dev
