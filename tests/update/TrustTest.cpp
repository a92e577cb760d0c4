// Attacks on how a run trusts what it is served: old, expired and far-future timestamps, releases
// past their expiry, a run cut short and followed by an older release, broken root chains,
// thresholds, revoked and rotated keys with the floors they keep or reset, hostile roots of many
// keys and signatures, and a cache that mixes two releases.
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
#include "services/GameFolder.h"
#include "services/SmallFiles.h"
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
const std::string OlderTimestamp = "the server offers an older timestamp than this folder has seen";
const std::string NotTrusted = "the server's release is not signed by a trusted key";
const std::string NoChain = "the server's root of trust does not follow the one this launcher trusts";

// The release document the served timestamp names.
std::string ServedReleaseDocument(const Path& published) {
    return test::ReadFile(test::ObjectFile(published, test::ServedTimestamp(published).release.sha256));
}

// The clock trust reads, moved for the life of the object.
struct ClockShift {
    explicit ClockShift(int64_t seconds) { TrustClockShift = seconds; }
    ~ClockShift() { TrustClockShift = 0; }
};

// A signature line that names `namedKey` (PEM of any half) and carries the signature of `signer`.
std::string NamedSignature(std::string_view text, const std::string& namedKey, const std::string& signer) {
    return "signature\t" + ToHex(RawPublicKey(namedKey)) + "\t" + ToHex(SignMessage(signer, text)) + "\n";
}

std::string VerifyError(const Root& trusted, const std::string& document) {
    try {
        VerifyNextRoot(trusted, document);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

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
        {"expiring in 2037, as a stolen online key would sign it", {.keys = {}, .version = 0, .expires = 2145916800},
         "the server's timestamp lasts longer than its root of trust allows"},
        {"a day past the root's week and the clock's slack",
         {.keys = {}, .version = 0, .expires = std::time(nullptr) + 9 * 86400},
         "the server's timestamp lasts longer than its root of trust allows"},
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
    // Revoking lowers no floor, so the folder stays out of reach of genuine releases...
    const test::FreshRole release = test::MakeRole(3, 2);
    const test::FreshRole timestamp = test::MakeRole(1, 1);
    Root second = test::DevelopmentRoot();
    second.version = 2;
    second.release = release.role;
    second.timestamp = timestamp.role;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    Renumber(content, number + 1, {release.privateKeys[0], release.privateKeys[2]}, timestamp.privateKeys);
    EXPECT_EQ(RunError(content), Older);
    EXPECT_EQ(HighestAcceptedRelease(), int64_t{1} << 62);

    // ...until a root resets the floors to numbers it names.
    Root third = second;
    third.version = 3;
    third.resets = {.release = number, .timestamp = 5};
    test::PublishRoot(content.published(), third, {test::DevelopmentRootKey()});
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
    EXPECT_EQ(TrustedRoot()->version, 3);
    // The reset happened once, as the folder followed root 3: an older release stays refused.
    Renumber(content, number, {release.privateKeys[0], release.privateKeys[1]}, timestamp.privateKeys, 6);
    EXPECT_EQ(RunError(content), Older);
}

// Two of three release keys sign; one is stolen while the folder holds release 400, and the
// operator's next root replaces it. The online timestamp key, still trusted, then serves the
// genuine release 300 again: the folder keeps its floor.
TEST_F(TrustTest, RevokingAStolenReleaseKeyRollsNoFolderBack) {
    ContentServer content(Game(1));
    const test::FreshRole release = test::MakeRole(3, 2);
    Root second = test::DevelopmentRoot();
    second.version = 2;
    second.release = release.role;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    const std::vector<std::string> genuine{release.privateKeys[0], release.privateKeys[1]};
    Renumber(content, 300, genuine);
    EXPECT_EQ(RunError(content), "(no error)");
    const std::string release300 = ServedReleaseDocument(content.published());
    // The operator publishes the next release with the keys root 2 names: the publisher refuses
    // the development key it no longer trusts.
    content.signing().releaseKeys.clear();
    for (size_t i = 0; i < genuine.size(); ++i) {
        const Path file = content.published().parent_path() / ("release-" + std::to_string(i) + ".key");
        test::WriteFile(file, genuine[i]);
        content.signing().releaseKeys.push_back(file);
    }
    content.Republish(Game(5));
    Renumber(content, 400, genuine);
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(HighestAcceptedRelease(), 400);

    Root third = second;
    third.version = 3;
    third.release.keys[2] = test::MakeRole(1, 1).role.keys[0];
    test::PublishRoot(content.published(), third, {test::DevelopmentRootKey()});
    test::Announce(content.published(), release300);
    EXPECT_EQ(RunError(content), Older);
    EXPECT_EQ(TrustedRoot()->version, 3);
    EXPECT_EQ(HighestAcceptedRelease(), 400);
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 6));
}

// A stolen online key signs a timestamp at version 2^62: every genuine timestamp after it is
// older. Revoking the key alone changes nothing; a root that resets the floor ends it, once.
TEST_F(TrustTest, ATimestampPushedOutOfReachLocksOutUntilARootResetsIt) {
    ContentServer content(Game(1));
    EXPECT_EQ(RunError(content), "(no error)");
    const std::string release = ServedReleaseDocument(content.published());
    test::Announce(content.published(), release, {.keys = {}, .version = int64_t{1} << 62, .expires = 0});
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(HighestSeenTimestamp(), int64_t{1} << 62);

    const test::FreshRole timestamp = test::MakeRole(1, 1);
    Root second = test::DevelopmentRoot();
    second.version = 2;
    second.timestamp = timestamp.role;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    const int64_t now = std::time(nullptr);
    test::Announce(content.published(), release, {.keys = timestamp.privateKeys, .version = now, .expires = 0});
    EXPECT_EQ(RunError(content), OlderTimestamp);

    Root third = second;
    third.version = 3;
    third.resets.timestamp = now - 3600;
    test::PublishRoot(content.published(), third, {test::DevelopmentRootKey()});
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(HighestSeenTimestamp(), now);
    test::Announce(content.published(), release, {.keys = timestamp.privateKeys, .version = now - 1, .expires = 0});
    EXPECT_EQ(RunError(content), OlderTimestamp);
}

// A root's floors raise the folder's and never lower them; a fresh folder that follows the chain
// takes every root's floors on the way.
TEST_F(TrustTest, ARootRaisesFloorsAndNeverLowersThem) {
    ContentServer content(Game(1));
    EXPECT_EQ(RunError(content), "(no error)");
    const int64_t number = test::ServedRelease(content.published()).number;
    Root second = test::DevelopmentRoot();
    second.version = 2;
    second.floors = {.release = number + 100000, .timestamp = 0};
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    Root third = second;
    third.version = 3;
    third.floors = {.release = 7, .timestamp = 7};
    test::PublishRoot(content.published(), third, {test::DevelopmentRootKey()});
    EXPECT_EQ(RunError(content), Older);
    EXPECT_EQ(HighestAcceptedRelease(), number + 100000);
    EXPECT_GT(HighestSeenTimestamp(), 7);

    ContentServer fresh(Game(1));
    test::PublishRoot(fresh.published(), second, {test::DevelopmentRootKey()});
    test::PublishRoot(fresh.published(), third, {test::DevelopmentRootKey()});
    EXPECT_EQ(RunError(fresh), Older);
    EXPECT_EQ(HighestAcceptedRelease(), number + 100000);
    EXPECT_FALSE(std::filesystem::exists(fresh.GameFile("Main.exe")));
}

// A release published with the defaults lasts 90 days. 200 days later the online key alone, with
// fresh timestamps, cannot hand it to a fresh folder; renewed by the release key, it is taken.
TEST_F(TrustTest, AReleaseLastsNoLongerThanItsExpiry) {
    ContentServer content(Game(1));
    const int64_t now = std::time(nullptr);
    EXPECT_NEAR(static_cast<double>(test::ServedRelease(content.published()).expires - now), 90 * 86400.0, 60.0);
    const ClockShift later(200 * 86400);
    const int64_t then = now + 200 * 86400;
    const auto announce = [&](const std::string& document) {
        test::Announce(content.published(), document, {.keys = {}, .version = 0, .expires = then + 7 * 86400});
    };
    const std::string published = ServedReleaseDocument(content.published());
    announce(published);
    EXPECT_EQ(RunError(content), "the server's release has expired");
    EXPECT_FALSE(std::filesystem::exists(content.GameFile("Main.exe")));
    EXPECT_EQ(HighestAcceptedRelease(), 0);

    // Renewing needs the keys that signed it; the release keeps its number and files.
    test::WriteFile(content.published() / "stranger.key", MakeSigningKeyPair().privateKeyPem);
    EXPECT_THROW(publish::RenewRelease(content.published(), {content.published() / "stranger.key"}, 300),
                 std::runtime_error);
    const int64_t number = test::ServedRelease(content.published()).number;
    EXPECT_EQ(publish::RenewRelease(content.published(), {ZE_RELEASE_DEV_KEY}, 300), number);
    const std::vector<std::string> history = ReadLines(content.published() / publish::ReleaseHistoryName);
    const std::string renewed = test::ReadFile(test::ObjectFile(content.published(), history.back().substr(history.back().rfind('\t') + 1)));
    const Release release = VerifyRelease(renewed, test::DevelopmentRoot().release);
    EXPECT_EQ(release.number, number);
    EXPECT_EQ(release.files, test::ServedRelease(content.published()).files);
    EXPECT_NEAR(static_cast<double>(release.expires - now), 300 * 86400.0, 60.0);
    announce(renewed);
    EXPECT_EQ(RunError(content), "(no error)");
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.pak")), Bytes(200000, 2));
    // A renewal makes a release last longer, never shorter.
    EXPECT_THROW(publish::RenewRelease(content.published(), {ZE_RELEASE_DEV_KEY}, 30), std::runtime_error);
}

// Roots as large as an attacker makes them: more than 16 keys of a role or 16 signature lines are
// unreadable, and a signature that names its key counts for that key alone.
TEST_F(TrustTest, HostileRootsAreBoundedAndSignaturesNameTheirKeys) {
    const Root first = test::DevelopmentRoot();
    const std::string key = test::DevelopmentRootKey();
    const std::string stranger = MakeSigningKeyPair().privateKeyPem;
    Root next = first;
    next.version = 2;
    const std::string text = RootText(next);
    const std::string genuine = AppendSignatures(text, std::vector<std::string>{key}).substr(text.size());
    const std::string junk = AppendSignatures(text, std::vector<std::string>{stranger}).substr(text.size());
    Root many = next;
    many.release = test::MakeRole(17, 1).role;
    std::string sixteen = text;
    for (int i = 0; i < 15; ++i) sixteen += junk;
    const struct {
        const char* name;
        std::string document;
        std::string error;
    } cases[] = {
        {"17 release keys", AppendSignatures(RootText(many), std::vector<std::string>{key}),
         "the server's root of trust cannot be read: a role has more than 16 keys"},
        {"17 signature lines", sixteen + junk + genuine,
         "the server's root of trust cannot be read: it has more than 16 signatures"},
        {"16 signature lines, the genuine one last", sixteen + genuine, "(no error)"},
        {"a line that names its key", text + NamedSignature(text, key, key), "(no error)"},
        {"named lines beside older ones", text + junk + NamedSignature(text, stranger, stranger) +
                                              NamedSignature(text, key, key), "(no error)"},
        {"the genuine signature under another key's name", text + NamedSignature(text, stranger, key), NoChain},
        {"a stranger's signature under the genuine key's name", text + NamedSignature(text, key, stranger), NoChain},
        {"a named line with a short key", text + "signature\tabcd\t" + genuine.substr(10), 
         "the server's root of trust cannot be read"},
        {"a reset to 0", AppendSignatures(text + "reset\trelease\t0\n", std::vector<std::string>{key}),
         "the server's root of trust cannot be read: line 10: expected reset<TAB>ROLE<TAB>a number above 0, once a role"},
        {"two floors of one role", AppendSignatures(text + "floor\trelease\t5\nfloor\trelease\t6\n",
                                                    std::vector<std::string>{key}),
         "the server's root of trust cannot be read: line 11: expected floor<TAB>ROLE<TAB>a number above 0, once a role"},
    };
    for (const auto& c : cases) EXPECT_EQ(VerifyError(first, c.document), c.error) << c.name;

    // What a root names besides its keys reads back, and a root that names no life has a week.
    next.timestampLife = 30 * 86400;
    next.floors = {.release = 400, .timestamp = 0};
    next.resets = {.release = 0, .timestamp = 9};
    const Root read = VerifyNextRoot(first, AppendSignatures(RootText(next), std::vector<std::string>{key}));
    EXPECT_EQ(read.timestampLife, 30 * 86400);
    EXPECT_EQ(read.floors, next.floors);
    EXPECT_EQ(read.resets, next.resets);
    EXPECT_EQ(first.timestampLife, DefaultTimestampLife);
}

// A kept root is noted by its digest once verified; a copy changed in the folder is not that root
// and is verified again, and one that does not verify ends the kept chain.
TEST_F(TrustTest, KeptRootsAreNotedByTheirDigest) {
    ContentServer content(Game(1));
    Root second = test::DevelopmentRoot();
    second.version = 2;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    EXPECT_EQ(RunError(content), "(no error)");
    const std::string kept = test::ReadFile(content.GameFile(".launcher/root/2.txt"));
    EXPECT_EQ(test::ReadFile(content.GameFile(".launcher/root/verified")), "2\t" + HashString(kept, Sha256) + "\n");
    EXPECT_EQ(TrustedRoot()->version, 2);

    second.release = test::MakeRole(1, 1).role;
    test::WriteFile(content.GameFile(".launcher/root/2.txt"),
                    AppendSignatures(RootText(second), std::vector<std::string>{MakeSigningKeyPair().privateKeyPem}));
    EXPECT_EQ(TrustedRoot()->version, 1);
    EXPECT_EQ(TrustedRoot()->release, test::DevelopmentRoot().release);
}

// A root may let timestamps last longer than a week; the launcher holds them to that.
TEST_F(TrustTest, ATimestampLastsAsLongAsItsRootAllows) {
    ContentServer content(Game(1));
    Root second = test::DevelopmentRoot();
    second.version = 2;
    second.timestampLife = 30 * 86400;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    const std::string release = ServedReleaseDocument(content.published());
    const int64_t now = std::time(nullptr);
    test::Announce(content.published(), release, {.keys = {}, .version = 0, .expires = now + 40 * 86400});
    EXPECT_EQ(RunError(content), "the server's timestamp lasts longer than its root of trust allows");
    test::Announce(content.published(), release, {.keys = {}, .version = 0, .expires = now + 29 * 86400});
    EXPECT_EQ(RunError(content), "(no error)");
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
