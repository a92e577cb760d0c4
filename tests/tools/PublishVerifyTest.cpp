// ze-publish refuses what no launcher accepts before it writes anything, says where a tree stands,
// checks a published tree, and tells what a publication or a prune would do without doing it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "support/TrustSupport.h"
#include "ze-publish/Publish.h"
#include "ze-publish/PublishCheck.h"
#include "ze-publish/PublishStatus.h"
#include "ze-publish/PublishVerify.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using publish::PublishOptions;

// Every file and folder below `root`, with its bytes: what "left exactly as it was" compares.
std::map<std::string, std::string> Snapshot(const Path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().lexically_relative(root).generic_string();
        files[path] = entry.is_directory() ? "(folder)" : test::ReadFile(entry.path());
    }
    return files;
}

std::string Refusal(const PublishOptions& options) {
    try {
        publish::PublishTree(options);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(published)";
}

// A tree at root 2, which replaced the development release key by a key of its own: a launcher
// built with the development root follows it.
class PublishVerifyTest : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(folder_ / "game" / "Main.exe", "MZ one");
        test::WriteFile(folder_ / "game" / "Data" / "a.pak", test::Bytes(100000, 1));
        test::WriteFile(roots_ / "1.txt", test::ReadFile(Path(ZE_ROOT_DEV_FOLDER) / "1.txt"));
        root2_ = test::DevelopmentRoot();
        root2_.version = 2;
        root2_.release = release_.role;
        WriteRoot(root2_, {test::DevelopmentRootKey()});
        test::WriteFile(folder_ / "release.key", release_.privateKeys[0]);
        options_.source = folder_ / "game";
        options_.out = site_;
        options_.chunks = true;
        options_.rootFolder = roots_;
        options_.signing.releaseKeys = {folder_ / "release.key"};
        options_.signing.timestampKeys = {ZE_TIMESTAMP_DEV_KEY};
        publish::PublishTree(options_);
    }

    void WriteRoot(const Root& root, const std::vector<std::string>& keys) {
        test::WriteFile(roots_ / (std::to_string(root.version) + ".txt"), AppendSignatures(RootText(root), keys));
    }

    test::TempFolder folder_;
    Path roots_ = folder_ / "roots";
    Path site_ = folder_ / "site";
    test::FreshRole release_ = test::MakeRole(1, 1);
    Root root2_;
    PublishOptions options_;
};

TEST_F(PublishVerifyTest, RefusesWhatLaunchersRefuseAndLeavesTheTreeAsItWas) {
    const test::FreshRole stranger = test::MakeRole(1, 1);
    test::WriteFile(folder_ / "stranger.key", stranger.privateKeys[0]);
    const test::FreshRole newRoot = test::MakeRole(1, 1);
    test::WriteFile(folder_ / "game" / "Main.exe", "MZ two");
    const std::map<std::string, std::string> before = Snapshot(site_);

    const struct {
        std::string mistake;
        std::function<void(PublishOptions&)> make;
        std::string refusal;
    } cases[] = {
        {"a release signed by the key root 2 revoked",
         [](PublishOptions& o) { o.signing.releaseKeys = {ZE_RELEASE_DEV_KEY}; },
         "launchers would refuse release "},
        {"a release signed by a key no root names",
         [&](PublishOptions& o) { o.signing.releaseKeys = {folder_ / "stranger.key"}; },
         "launchers would refuse release "},
        {"a timestamp signed by a key no root names",
         [&](PublishOptions& o) { o.signing.timestampKeys = {folder_ / "stranger.key"}; },
         "launchers would refuse the timestamp: the server's timestamp is not signed by a trusted key"},
        {"a root signed only by the new root key",
         [&](PublishOptions&) {
             Root next = root2_;
             next.version = 3;
             next.root = newRoot.role;
             WriteRoot(next, newRoot.privateKeys);
         },
         "3.txt: the server's root of trust does not follow the one this launcher trusts"},
        {"a root that has already expired",
         [&](PublishOptions&) {
             Root next = root2_;
             next.version = 3;
             next.expires = std::time(nullptr) - 60;
             WriteRoot(next, {test::DevelopmentRootKey()});
         },
         "launchers would refuse root 3 (sign the next root, with a later expiry): the server's root of trust has "
         "expired"},
    };
    for (const auto& c : cases) {
        PublishOptions options = options_;
        c.make(options);
        const std::string refusal = Refusal(options);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.mistake << ": " << refusal;
        if (c.refusal.starts_with("launchers would refuse release")) {
            EXPECT_NE(refusal.find("not signed by a trusted key"), std::string::npos) << refusal;
        }
        EXPECT_EQ(Snapshot(site_), before) << c.mistake;
        fs::remove(roots_ / "3.txt");
        // The timer's own signing refuses a stranger's key the same way.
        if (c.mistake.starts_with("a timestamp")) {
            EXPECT_THROW(publish::SignTimestamp(site_, {folder_ / "stranger.key"}, 0), std::runtime_error);
            EXPECT_EQ(Snapshot(site_), before);
        }
    }
    // A folder of roots that is not there is a mistake too.
    PublishOptions misspelt = options_;
    misspelt.rootFolder = folder_ / "rots";
    EXPECT_NE(Refusal(misspelt).find("no folder of roots at"), std::string::npos);
    EXPECT_EQ(Snapshot(site_), before);
    // Done right, it publishes.
    EXPECT_GT(publish::PublishTree(options_).release, 0);
}

// A root that does not follow, published before ze-publish checked roots, stops every launcher;
// since none can have accepted it, it may be replaced by one that does.
TEST_F(PublishVerifyTest, ReplacesARootNoLauncherCanHaveAccepted) {
    const test::FreshRole newRoot = test::MakeRole(1, 1);
    Root next = root2_;
    next.version = 3;
    next.root = newRoot.role;
    test::PublishRoot(site_, next, newRoot.privateKeys);  // by hand: signed by the new key alone
    const publish::ServedRoots served = publish::ReadServedRoots(site_);
    EXPECT_EQ(served.chain.size(), 2u);
    EXPECT_EQ(served.unreachable, std::vector<int64_t>{3});

    // Publishing without mending it is refused, with the way back.
    const std::map<std::string, std::string> before = Snapshot(site_);
    std::string refusal = Refusal(options_);
    EXPECT_NE(refusal.find("OUT serves content/root/3.txt, which launchers refuse"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Write roots/3.txt again"), std::string::npos) << refusal;
    EXPECT_EQ(Snapshot(site_), before);

    // Signed by the old root key as well, it replaces the broken one.
    std::vector<std::string> both = newRoot.privateKeys;
    both.push_back(test::DevelopmentRootKey());
    WriteRoot(next, both);
    publish::PublishTree(options_);
    EXPECT_EQ(test::ReadFile(site_ / "content/root/3.txt"), test::ReadFile(roots_ / "3.txt"));
    EXPECT_EQ(publish::ReadServedRoots(site_).chain.back().version, 3);
    EXPECT_EQ(publish::CheckTree(site_, 5, std::time(nullptr)).failures, 0);

    // Now that launchers may hold it, it never changes again.
    next.expires += 1;
    WriteRoot(next, both);
    refusal = Refusal(options_);
    EXPECT_NE(refusal.find("differs from the one OUT publishes, which launchers may hold"), std::string::npos)
        << refusal;
}

TEST(PublishRootTextTest, AHandWrittenRootIsRefusedNamingItsLine) {
    const std::string key = std::string(64, 'a');
    const std::string good = "#ZE-ROOT 1\nversion\t1\nexpires\t2082758400\nkey\troot\t" + key +
                             "\nthreshold\troot\t1\nkey\trelease\t" + key + "\nkey\ttimestamp\t" + key + "\n";
    const struct {
        std::string text;
        std::string detail;
    } cases[] = {
        {"#ZE-ROOT 1\nversion 1\nexpires 2082758400\nkey root " + key + "\n", "line 2: expected TAB between the fields"},
        {"#ZE-ROOT 1\nversion\tone\n", "line 2: expected version<TAB>a number above 0"},
        {"#ZE-ROOT 1\nversion\t1\nexpires\t2082758400\nkey\troot\tabc\n", "line 4: expected key<TAB>ROLE<TAB>64 hex"},
        {"#ZE-ROOT 1\nversion\t1\nexpires\t2082758400\nkey\troot " + key + "\n", "line 4: expected key<TAB>ROLE<TAB>VALUE"},
        {"#ZE-ROOT 1\nversion\t1\nexpires\t2082758400\nkey\troot\t" + key + "\nthreshold\troot\ttwo\n",
         "line 5: expected threshold<TAB>ROLE<TAB>a number"},
        {"#ZE-ROOT1\nversion\t1\n", "line 1: expected #ZE-ROOT 1"},
        {"#ZE-ROOT 1\nversion\t1\nexpires\t2082758400\n", "expected at least one line key<TAB>root<TAB>HEX"},
    };
    test::TempFolder folder;
    test::WriteFile(folder / "root.key", test::DevelopmentRootKey());
    for (const auto& c : cases) {
        test::WriteFile(folder / "1.txt", c.text);
        try {
            publish::SignRootFile(folder / "1.txt", {folder / "root.key"});
            ADD_FAILURE() << "signed " << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.detail), std::string::npos) << error.what();
        }
    }
    test::WriteFile(folder / "1.txt", good);
    EXPECT_NO_THROW(publish::SignRootFile(folder / "1.txt", {folder / "root.key"}));
}

TEST_F(PublishVerifyTest, ChecksEveryObjectTheChainAndWhatIsNeverRewritten) {
    test::WriteFile(folder_ / "game" / "Data" / "a.pak", test::Bytes(100000, 2));
    publish::PublishTree(options_);
    const int64_t now = std::time(nullptr);
    publish::CheckReport report = publish::CheckTree(site_, 1, now);
    EXPECT_EQ(report.failures, 0) << ::testing::PrintToString(report.lines);
    std::string text;
    for (const std::string& line : report.lines) text += line + "\n";
    EXPECT_NE(text.find("objects match their names"), std::string::npos) << text;
    EXPECT_NE(text.find("ok    roots 1, 2 follow one another"), std::string::npos) << text;
    EXPECT_NE(text.find("2 of 2 files never rewritten are as written"), std::string::npos) << text;
    // The first release's objects are what a prune to one release frees.
    const publish::PrunePlan plan = publish::PlanPrune(site_, 1);
    EXPECT_GT(plan.bytes, 0);
    EXPECT_NE(text.find("ze-publish --prune 1 would remove " + std::to_string(plan.files.size()) + " files"),
              std::string::npos)
        << text;

    const auto failures = [&] {
        std::string failed;
        for (const std::string& line : publish::CheckTree(site_, 1, now).lines) {
            if (line.starts_with("FAIL")) failed += line + "\n";
        }
        return failed;
    };
    // An object whose bytes changed on the disk, and a root rewritten in place.
    const Release release = test::ServedRelease(site_);
    const Path index = test::ObjectFile(site_, release.Find("/content/content-index.txt")->sha256);
    const std::string kept = test::ReadFile(index);
    test::WriteFile(index, kept + "x");
    std::string failed = failures();
    EXPECT_NE(failed.find(index.lexically_relative(site_).generic_string() + ": its bytes do not match its name"),
              std::string::npos)
        << failed;
    test::WriteFile(index, kept);
    EXPECT_EQ(failures(), "");
    // The command says the same with its exit status: 0 only when every check holds.
    const std::string program = std::string(ZE_BINARY_DIR) + "/ze-publish";
    const auto exitOf = [&](const std::string& arguments) {
        const int status = std::system((program + " " + arguments + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(exitOf("--check " + site_.string()), 0);
    EXPECT_EQ(exitOf("--status " + site_.string()), 0);
    EXPECT_EQ(exitOf("--check " + site_.string() + " --keep 0"), 2);
    test::WriteFile(index, kept + "x");
    EXPECT_EQ(exitOf("--check " + site_.string()), 1);
    test::WriteFile(index, kept);
    const std::string root = test::ReadFile(site_ / "content/root/2.txt");
    test::WriteFile(site_ / "content/root/2.txt", root + "\n");
    failed = failures();
    EXPECT_NE(failed.find("content/root/2.txt: changed since it was written"), std::string::npos) << failed;
    // A launcher refuses it too: it has a line after its signatures.
    EXPECT_NE(failed.find("launchers refuse it"), std::string::npos) << failed;
}

TEST_F(PublishVerifyTest, SaysWhereTheTreeStands) {
    // A release published but not announced, and a next root that expires soon and names a key
    // for a role no launcher reads.
    Root next = root2_;
    next.version = 3;
    next.expires = std::time(nullptr) + 3 * 86400;
    std::string text = RootText(next) + "key\trelase\t" + ToHex(release_.role.keys[0]) + "\n";
    test::WriteFile(roots_ / "3.txt", AppendSignatures(text, std::vector<std::string>{test::DevelopmentRootKey()}));
    test::WriteFile(folder_ / "game" / "Main.exe", "MZ two");
    PublishOptions options = options_;
    options.signing.timestampKeys.clear();
    const test::FreshRole stranger = test::MakeRole(1, 1);
    test::WriteFile(folder_ / "stranger.key", stranger.privateKeys[0]);
    options.signing.releaseKeys.push_back(folder_ / "stranger.key");  // one key more than the root names
    const int64_t number = publish::PublishTree(options).release;
    // Announced, the release's extra signature shows; before, the one the timestamp names is shown.
    publish::SignTimestamp(site_, {ZE_TIMESTAMP_DEV_KEY}, 0);
    const std::string announced = publish::StatusReport(site_, std::time(nullptr));
    EXPECT_NE(announced.find("release " + std::to_string(number) + " carries a signature by a key no role uses"),
              std::string::npos)
        << announced;
    test::WriteFile(folder_ / "game" / "Main.exe", "MZ three");
    options.signing.releaseKeys.pop_back();
    const int64_t unannounced = publish::PublishTree(options).release;
    const std::string status = publish::StatusReport(site_, std::time(nullptr));
    const std::string releaseId = publish::KeyId(release_.role.keys[0]);
    for (const std::string& part : {
             std::string("root 3 (content/root/3.txt), expires "),
             "  release    1 of 1: " + releaseId + "; revoked: " +
                 publish::KeyId(test::DevelopmentRoot().release.keys[0]) + "\n",
             std::string("  timestamp  1 of 1: ") + publish::KeyId(test::DevelopmentRoot().timestamp.keys[0]),
             std::string("announces release "),
             "signed by " + releaseId,
             std::string("releases kept: "),
             std::string("warnings:\n"),
             std::string("  root 3 expires "),
             "key " + releaseId + " names the role \"relase\", which no launcher reads",
             "release " + std::to_string(unannounced) + " is published but the timestamp does not name it",
         }) {
        EXPECT_NE(status.find(part), std::string::npos) << part << "\n" << status;
    }
}

TEST_F(PublishVerifyTest, ADryRunSaysWhatWouldChangeAndChangesNothing) {
    test::WriteFile(folder_ / "game" / "Main.exe", "MZ two, longer");
    fs::remove(folder_ / "game" / "Data" / "a.pak");
    test::WriteFile(folder_ / "game" / "New.dat", "new");
    const std::map<std::string, std::string> before = Snapshot(site_);
    const std::set<std::string> beside = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) names.insert(entry.path().filename().string());
        return names;
    }();
    PublishOptions options = options_;
    options.dryRun = true;
    const publish::PublishSummary summary = publish::PublishTree(options);
    EXPECT_EQ(Snapshot(site_), before);
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(folder_.path())) after.insert(entry.path().filename().string());
    EXPECT_EQ(after, beside);  // the copy it published into is gone

    std::map<std::string, int64_t> written, removed;
    for (const publish::TreeChange& change : summary.written) written[change.path] = change.bytes;
    for (const publish::TreeChange& change : summary.removed) removed[change.path] = change.bytes;
    EXPECT_EQ(written["content/Main.exe"], 14);
    EXPECT_EQ(written["content/New.dat"], 3);
    EXPECT_TRUE(written.contains("content/timestamp.txt"));
    EXPECT_TRUE(written.contains("content/objects/" + HashString("new", Sha256).substr(0, 2) + "/" + HashString("new", Sha256)));
    EXPECT_FALSE(written.contains("content/root/1.txt"));
    EXPECT_EQ(removed["content/Data/a.pak"], 100000);
    EXPECT_GT(summary.release, 0);

    // What it says is what publishing does.
    options.dryRun = false;
    const std::map<std::string, std::string> was = Snapshot(site_);
    publish::PublishTree(options);
    const std::map<std::string, std::string> now = Snapshot(site_);
    // The release document counts its expiry from the second it is signed, so its object may be
    // named otherwise when the publication signs in a later second than the dry run: that one
    // object alone may differ.
    int renamed = 0;
    for (const auto& [path, bytes] : written) {
        if (!now.contains(path) && path.starts_with("content/objects/")) {
            ++renamed;
            continue;
        }
        ASSERT_TRUE(now.contains(path)) << path;
        EXPECT_NE(was.contains(path) ? was.at(path) : "(none)", now.at(path)) << path;
    }
    EXPECT_LE(renamed, 1);
    for (const auto& [path, bytes] : removed) EXPECT_FALSE(now.contains(path)) << path;

    // A prune's dry run names what the prune removes.
    const std::map<std::string, std::string> unpruned = Snapshot(site_);
    const publish::PrunePlan plan = publish::PlanPrune(site_, 1);
    EXPECT_EQ(Snapshot(site_), unpruned);
    ASSERT_FALSE(plan.files.empty());
    const publish::PruneSummary pruned = publish::PruneObjects(site_, 1);
    EXPECT_EQ(pruned.removed, static_cast<int64_t>(plan.files.size()));
    EXPECT_EQ(pruned.bytes, plan.bytes);
    for (const Path& file : plan.files) EXPECT_FALSE(fs::exists(file)) << file;
}

}  // namespace
}  // namespace launcher
