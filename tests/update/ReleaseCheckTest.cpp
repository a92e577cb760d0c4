// The check a launcher left open makes for a new release: the timestamp alone, read under the
// folder's root, and what it answers to a replayed, expired or foreign timestamp.
#include <gtest/gtest.h>

#include <ctime>

#include "services/Text.h"
#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "support/TrustSupport.h"
#include "update/ReleaseCheck.h"
#include "update/UpdateRun.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ContentServer;

std::map<std::string, std::string> Game(unsigned seed) { return {{"Main.exe", Bytes(3000, seed)}}; }

TEST(ReleaseCheckTest, TellsANewReleaseFromTheKeptOneWithOneRequest) {
    const UiLanguage saved = InterfaceLanguage;
    InterfaceLanguage = UiLanguage::English;
    ContentServer content(Game(1));
    const std::string first = test::ReadFile(content.published() / "content/timestamp.txt");
    UpdateRun(content.Base(), {});
    const int64_t before = content.server().Hits("");
    EXPECT_EQ(CheckForNewRelease(content.Base()), ReleaseNews::Same);
    EXPECT_EQ(content.server().Hits(""), before + 1);

    content.Republish(Game(2));
    EXPECT_EQ(CheckForNewRelease(content.Base()), ReleaseNews::New);
    UpdateRun(content.Base(), {});
    EXPECT_EQ(CheckForNewRelease(content.Base()), ReleaseNews::Same);

    const std::string served = test::ReadFile(content.published() / "content/timestamp.txt");
    const std::string release = test::ReadFile(test::ObjectFile(
        content.published(), test::ServedTimestamp(content.published()).release.sha256));
    const auto refusal = [&] {
        try {
            CheckForNewRelease(content.Base());
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("(no refusal)");
    };
    // Replayed: the timestamp of the first release, within its week, holds nobody on it.
    test::WriteFile(content.published() / "content/timestamp.txt", first);
    EXPECT_EQ(refusal(), "the server offers an older timestamp than this folder has seen");
    // Expired.
    test::Announce(content.published(), release, {.keys = {}, .version = 0, .expires = std::time(nullptr) - 1});
    EXPECT_EQ(refusal(), "the server's timestamp has expired: its operator must sign a new one");
    // Signed by keys the folder's root does not name (a root that moved on, or a forgery): the
    // update run, which follows the roots, decides.
    test::Announce(content.published(), release,
                   {.keys = test::MakeRole(1, 1).privateKeys, .version = 0, .expires = 0});
    EXPECT_EQ(CheckForNewRelease(content.Base()), ReleaseNews::New);
    test::WriteFile(content.published() / "content/timestamp.txt", "garbage");
    EXPECT_EQ(CheckForNewRelease(content.Base()), ReleaseNews::New);
    test::WriteFile(content.published() / "content/timestamp.txt", served);
    EXPECT_EQ(CheckForNewRelease(content.Base()), ReleaseNews::Same);
    InterfaceLanguage = saved;
}

}  // namespace
}  // namespace launcher
