// Attacks on how a run trusts what it is served: old and expired timestamps, a run cut short and
// followed by an older release, broken root chains, thresholds, revoked and rotated keys, and a
// cache that mixes two releases.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>

#include <sys/stat.h>

#include "platform/Signature.h"
#include "services/Hashing.h"
#include "state/AppState.h"
#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "support/TrustSupport.h"
#include "update/InstallRecord.h"
#include "update/Trust.h"
#include "ze-publish/PublishTrust.h"
#include "update/UpdateRun.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ContentServer;

std::string RunError(const ContentServer& content) {
    try {
        UpdateRun(content.Base(), {});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

std::map<std::string, std::string> Game(unsigned seed) {
    return {{"Main.exe", Bytes(3000, seed)}, {"Data/a.pak", Bytes(200000, seed + 1)}};
}

const std::string Older = "the server offers an older release than this folder has";
const std::string NotTrusted = "the server's release is not signed by a trusted key";

class TrustTest : public testing::Test {
protected:
    void SetUp() override {
        savedLanguage_ = InterfaceLanguage;
        InterfaceLanguage = UiLanguage::English;
    }
    void TearDown() override { InterfaceLanguage = savedLanguage_; }

    // The served release renumbered and signed with `keys` (the development key when none), and a
    // timestamp naming it signed with `timestampKeys` (likewise).
    static void Renumber(ContentServer& content, int64_t number, const std::vector<std::string>& keys = {},
                         const std::vector<std::string>& timestampKeys = {}, int64_t timestampVersion = 0) {
        Release release = test::ServedRelease(content.published());
        release.number = number;
        const std::string document = WriteRelease(
            release, keys.empty() ? std::vector<std::string>{test::DevelopmentReleaseKey()} : keys);
        test::Announce(content.published(), document,
                       {.keys = timestampKeys, .version = timestampVersion, .expires = 0});
    }

    UiLanguage savedLanguage_ = UiLanguage::Vietnamese;
};

TEST_F(TrustTest, RefusesOldAndExpiredTimestamps) {
    ContentServer content(Game(1));
    const std::string first = test::ReadFile(content.published() / "content/timestamp.txt");
    UpdateRun(content.Base(), {});
    content.Republish(Game(3));
    EXPECT_EQ(RunError(content), "(no error)");

    const std::string release = test::ReadFile(test::ObjectFile(
        content.published(), test::ServedTimestamp(content.published()).release.sha256));
    // Replayed: the timestamp that named the first release, still within its week.
    test::WriteFile(content.published() / "content/timestamp.txt", first);
    EXPECT_EQ(RunError(content), "the server offers an older timestamp than this folder has seen");
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 4));

    const struct {
        const char* name;
        test::Announcement announcement;
        std::string error;
    } cases[] = {
        {"expired", {.keys = {}, .version = 0, .expires = std::time(nullptr) - 1},
         "the server's timestamp has expired: its operator must sign a new one"},
        {"signed by the release key", {.keys = {test::DevelopmentReleaseKey()}, .version = 0, .expires = 0},
         "the server's timestamp is not signed by a trusted key"},
        {"signed by a stranger", {.keys = {MakeSigningKeyPair().privateKeyPem}, .version = 0, .expires = 0},
         "the server's timestamp is not signed by a trusted key"},
    };
    for (const auto& c : cases) {
        test::Announcement announcement = c.announcement;
        announcement.version = test::ServedTimestamp(content.published()).version + 100;
        test::Announce(content.published(), release, announcement);
        EXPECT_EQ(RunError(content), c.error) << c.name;
    }
    // A fresh one is taken again.
    test::Announce(content.published(), release,
                   {.keys = {}, .version = test::ServedTimestamp(content.published()).version + 100, .expires = 0});
    EXPECT_EQ(RunError(content), "(no error)");
}

TEST_F(TrustTest, ARunCutShortIsNotFollowedByAnOlderRelease) {
    ContentServer content(Game(1));
    Renumber(content, 100);
    UpdateRun(content.Base(), {});
    const std::string timestamp100 = test::ReadFile(content.published() / "content/timestamp.txt");
    const std::string release100 = test::ReadFile(test::ObjectFile(
        content.published(), test::ServedTimestamp(content.published()).release.sha256));

    // Release 200 verifies, then the run is cut on a game file.
    content.Republish(Game(5));
    Renumber(content, 200);
    content.server().SetFault("/content/Data/a.pak", dev::MakeFault("drop", "", ""));
    EXPECT_NE(RunError(content), "(no error)");
    content.server().ClearFaults();
    EXPECT_EQ(HighestAcceptedRelease(), 200);

    // The attacker serves release 100 again: its old timestamp, or a new one over the old release.
    test::WriteFile(content.published() / "content/timestamp.txt", timestamp100);
    EXPECT_EQ(RunError(content), "the server offers an older timestamp than this folder has seen");
    test::Announce(content.published(), release100,
                   {.keys = {}, .version = std::time(nullptr) + 1000, .expires = 0});
    EXPECT_EQ(RunError(content), Older);
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 2));
}

TEST_F(TrustTest, FollowsOnlyRootsThatChain) {
    const Root first = test::DevelopmentRoot();
    const test::FreshRole release = test::MakeRole(1, 1);
    const test::FreshRole newRoot = test::MakeRole(1, 1);
    // Root 2 hands the release role to a new key and the root role to a new key.
    Root second = first;
    second.version = 2;
    second.release = release.role;
    second.root = newRoot.role;
    const struct {
        const char* name;
        std::function<void(const Path& published)> publishRoots;
        std::string error;
    } cases[] = {
        {"signed by both", [&](const Path& published) {
             test::PublishRoot(published, second, {test::DevelopmentRootKey(), newRoot.privateKeys[0]});
         }, "(no error)"},
        {"signed by the new root key alone", [&](const Path& published) {
             test::PublishRoot(published, second, {newRoot.privateKeys[0]});
         }, "the server's root of trust does not follow the one this launcher trusts"},
        {"signed by the old root key alone", [&](const Path& published) {
             test::PublishRoot(published, second, {test::DevelopmentRootKey()});
         }, "the server's root of trust is not signed by a trusted key"},
        {"a link missing: root 3 without root 2", [&](const Path& published) {
             Root third = second;
             third.version = 3;
             test::PublishRoot(published, third, {test::DevelopmentRootKey(), newRoot.privateKeys[0]});
         }, NotTrusted},
        {"root 2 numbered 3", [&](const Path& published) {
             Root third = second;
             third.version = 3;
             const std::vector<std::string> keys{test::DevelopmentRootKey(), newRoot.privateKeys[0]};
             test::WriteFile(published / "content/root/2.txt", AppendSignatures(RootText(third), keys));
         }, "the server's root of trust does not follow the one this launcher trusts"},
        {"expired", [&](const Path& published) {
             Root expired = second;
             expired.expires = std::time(nullptr) - 1;
             test::PublishRoot(published, expired, {test::DevelopmentRootKey(), newRoot.privateKeys[0]});
         }, "the server's root of trust has expired: its operator must sign a new one"},
    };
    for (const auto& c : cases) {
        ContentServer content(Game(1));
        c.publishRoots(content.published());
        Renumber(content, test::ServedRelease(content.published()).number, release.privateKeys);
        EXPECT_EQ(RunError(content), c.error) << c.name;
        // A root that chains is kept even when it has expired, as the next root must chain to it.
        const bool chains = c.error == "(no error)" || std::string(c.name) == "expired";
        EXPECT_EQ(std::filesystem::exists(content.GameFile(".launcher/root/2.txt")), chains) << c.name;
    }
}

TEST_F(TrustTest, ThresholdsRevocationAndAFloorReset) {
    ContentServer content(Game(1));
    UpdateRun(content.Base(), {});
    const int64_t number = test::ServedRelease(content.published()).number;

    // A stolen release key and timestamp key sign a release no genuine one will reach.
    Renumber(content, int64_t{1} << 62);
    EXPECT_EQ(RunError(content), "(no error)");
    Renumber(content, number + 1);
    EXPECT_EQ(RunError(content), Older);

    // The operator's next root revokes both: the release role is now two of three new keys.
    const test::FreshRole release = test::MakeRole(3, 2);
    const test::FreshRole timestamp = test::MakeRole(1, 1);
    Root second = test::DevelopmentRoot();
    second.version = 2;
    second.release = release.role;
    second.timestamp = timestamp.role;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});

    const struct {
        const char* name;
        std::vector<std::string> releaseKeys;
        std::vector<std::string> timestampKeys;
        std::string error;
    } cases[] = {
        {"the revoked keys", {test::DevelopmentReleaseKey()}, {test::DevelopmentTimestampKey()},
         "the server's timestamp is not signed by a trusted key"},
        {"the revoked release key", {test::DevelopmentReleaseKey()}, timestamp.privateKeys, NotTrusted},
        {"one of two", {release.privateKeys[0]}, timestamp.privateKeys,
         "the server's release has too few trusted signatures: 1 / 2"},
        {"two of three, the floors reset", {release.privateKeys[0], release.privateKeys[2]}, timestamp.privateKeys,
         "(no error)"},
    };
    for (const auto& c : cases) {
        Renumber(content, number + 1, c.releaseKeys, c.timestampKeys, 5);
        EXPECT_EQ(RunError(content), c.error) << c.name;
    }
    EXPECT_EQ(HighestAcceptedRelease(), number + 1);
    EXPECT_EQ(HighestSeenTimestamp(), 5);
    EXPECT_EQ(TrustedRoot()->version, 2);
}

TEST_F(TrustTest, ObjectsAloneInstallAndUpdate) {
    ContentServer content(Game(1));
    content.signing().legacy = false;
    content.Republish(Game(1));
    ASSERT_FALSE(std::filesystem::exists(content.published() / "content/Data/a.pak"));
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 2));
    content.Republish(Game(9));
    // Two files and an index of the first version, and two earlier release documents.
    EXPECT_EQ(publish::PruneObjects(content.published(), 1).removed, 5);
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 10));
}

TEST_F(TrustTest, RemovesWhatTheReleaseWithdrawsAndNothingElse) {
    auto files = Game(1);
    files["plugin.dll"] = "vulnerable";
    files["Data/old/a.bin"] = "old";
    ContentServer content(files);
    UpdateRun(content.Base(), {});
    files.erase("plugin.dll");
    files.erase("Data/old/a.bin");
    content.signing().removeMissing = true;
    content.Republish(files);
    EXPECT_EQ(test::ServedRelease(content.published()).withdrawn,
              (std::set<std::string>{"Data/old/a.bin", "plugin.dll"}));
    // The folder's own files stand in for a player's: a file left of an older install, beside it.
    test::WriteFile(content.GameFile("Data/old/mine.txt"), "player's");
    UpdateResult result = UpdateRun(content.Base(), {});
    EXPECT_FALSE(std::filesystem::exists(content.GameFile("plugin.dll")));
    EXPECT_FALSE(std::filesystem::exists(content.GameFile("Data/old/a.bin")));
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/old/mine.txt")), "player's");
    EXPECT_EQ(LoadInstallRecord().count("plugin.dll"), 0u);

    // The next release still withdraws them, for folders that skipped one; a repair counts one put back.
    content.Republish(files);
    test::WriteFile(content.GameFile("plugin.dll"), "vulnerable");
    result = UpdateRun(content.Base(), {.repair = true});
    EXPECT_EQ(result.brokenCount, 1);
    EXPECT_FALSE(std::filesystem::exists(content.GameFile("plugin.dll")));

    // A withdrawal names only regular files inside the folder that no index lists.
    test::TempFolder outside;
    test::WriteFile(outside / "keep.txt", "outside");
    Release release = test::ServedRelease(content.published());
    release.withdrawn = {"../keep.txt", "link.txt", "Data", "fifo", "config.ini", ".launcher/release",
                         "Main.exe", "Data\\a.pak"};
    test::AnnounceRelease(content.published(), release);
    std::filesystem::create_symlink(outside / "keep.txt", content.GameFile("link.txt"));
    ASSERT_EQ(::mkfifo(content.GameFile("fifo").c_str(), 0600), 0);
    test::WriteFile(content.GameFile("config.ini"), "[Game]\n");
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(test::ReadFile(outside / "keep.txt"), "outside");
    for (const char* kept : {"link.txt", "Data", "fifo", "config.ini", ".launcher/release", "Main.exe", "Data/a.pak"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(content.GameFile(kept)))) << kept;
    }
}

TEST_F(TrustTest, ACacheMixingTwoReleasesServesOneWhole) {
    ContentServer content(Game(1));
    const Path published = content.published();
    const std::string index1 = test::ReadFile(published / "content/content-index.txt");
    const std::string pak1 = test::ReadFile(published / "content/Data/a.pak");
    content.Republish(Game(7));
    // An edge that still holds the first release's index and files at their own paths.
    test::WriteFile(published / "content/content-index.txt.stale", index1);
    std::filesystem::rename(published / "content/content-index.txt.stale", published / "content/content-index.txt");
    test::WriteFile(published / "content/Data/a.pak.stale", pak1);
    std::filesystem::rename(published / "content/Data/a.pak.stale", published / "content/Data/a.pak");
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 8));

    // And one that still holds the first timestamp: the first release, whole, from its objects.
    ContentServer fresh(Game(1));
    test::TempFolder stale;
    test::WriteFile(stale / "timestamp.txt", test::ReadFile(fresh.published() / "content/timestamp.txt"));
    fresh.Republish(Game(7));
    std::filesystem::copy_file(stale / "timestamp.txt", fresh.published() / "content/timestamp.txt",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(RunError(fresh), "(no error)");
    EXPECT_EQ(test::ReadFile(fresh.GameFile("Data/a.pak")), Bytes(200000, 2));
}

}  // namespace
}  // namespace launcher
