#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>
#include <thread>

#include "platform/Http.h"
#include "platform/Signature.h"
#include "services/Errors.h"
#include "services/Hashing.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "support/ContentServer.h"
#include "update/InstallRecord.h"
#include "update/Release.h"
#include "update/Trust.h"
#include "support/TrustSupport.h"
#include "update/KeptDocuments.h"
#include "update/UpdateRun.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ContentServer;

// The sizes and names are chosen for edge cases: an empty file, a single byte, exactly 65536
// bytes, and a path with spaces and non-ASCII letters. Tests count on there being six entries and
// on World.map being 200000 bytes of Bytes seed 2, so changing this map means changing their
// numbers.
std::map<std::string, std::string> SampleGame() {
    return {
        {"Main.exe", Bytes(5000, 1)},
        {"Data/Maps/World.map", Bytes(200000, 2)},
        {"Data/Maps/Empty.map", ""},
        {"Data/Vùng đất/Ảnh 1.png", Bytes(70000, 3)},
        {"Data/Sound/a.ogg", Bytes(65536, 4)},
        {"Data/Sound/b.ogg", Bytes(1, 5)},
    };
}

// The message of whatever the run throws, or "(no error)".
std::string RunError(const WideString& base, bool repair = false) {
    try {
        UpdateRun(base, {.repair = repair});
    } catch (const std::exception& e) {
        // Only std::exception and its subclasses become text; anything else leaves the helper and
        // fails the calling test.
        return e.what();
    }
    return "(no error)";
}

// Every file below `folder` with its bytes, the launcher's own state included.
// The folder's files; what it keeps of the documents it verified rises as each verifies, so
// `withTrust` false leaves that out.
std::map<std::string, std::string> Snapshot(const Path& folder, bool withTrust = true) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = item.path().lexically_relative(folder).string();
        const bool trust = name == ".launcher/timestamp" || name == ".launcher/release" ||
                           name == ".launcher/release.txt" || name.starts_with(".launcher/root/") ||
                           name.starts_with(std::string(KeptDocumentsFolder) + "/");
        if (item.is_regular_file() && (withTrust || !trust)) {
            files[item.path().lexically_relative(folder).string()] = test::ReadFile(item.path());
        }
    }
    return files;
}

class UpdateRunTest : public testing::Test {
protected:
    void SetUp() override {
        savedLanguage_ = InterfaceLanguage;
        InterfaceLanguage = UiLanguage::English;
    }
    void TearDown() override {
        InterfaceLanguage = savedLanguage_;
        StopRequested = false;
    }
    UiLanguage savedLanguage_ = UiLanguage::Vietnamese;
};

TEST_F(UpdateRunTest, InstallsThenTrustsTheRecord) {
    ContentServer content(SampleGame());
    const UpdateResult first = UpdateRun(content.Base(), {});
    EXPECT_EQ(first.outcome, UpdateOutcome::Fetched);
    // The empty file counts as fetched too, which is why the number is six and not five.
    EXPECT_EQ(first.fetchedCount, 6);
    EXPECT_EQ(first.brokenCount, 0);
    EXPECT_FALSE(first.usedPacks);
    // The client hash is the SHA-256 of Main.exe, the 5000-byte file in SampleGame.
    EXPECT_EQ(first.clientHash, HashString(Bytes(5000, 1), Sha256));
    EXPECT_TRUE(content.WrongFiles().empty());
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
    EXPECT_EQ(LoadInstallRecord().size(), 6u);
    EXPECT_EQ(Progress.phase.load(), ProgressPhase::Idle);

    // Up to date: nothing is fetched; a file damaged in place with its size kept stays trusted.
    const int64_t hits = content.server().Hits("/content/Data/Maps/World.map");
    // Seed 99 replaces seed 2 at the same 200000 bytes, so a size comparison cannot notice the
    // damage; only hashing the content can.
    test::WriteFile(content.GameFile("Data/Maps/World.map"), Bytes(200000, 99));
    const UpdateResult second = UpdateRun(content.Base(), {});
    EXPECT_EQ(second.outcome, UpdateOutcome::NothingFetched);
    EXPECT_EQ(second.fetchedCount, 0);
    // Comparing request counts proves that no download was even tried, which fetchedCount alone
    // would not show.
    EXPECT_EQ(content.server().Hits("/content/Data/Maps/World.map"), hits);

    // Repair finds it and fetches it again.
    const UpdateResult repair = UpdateRun(content.Base(), {.repair = true});
    EXPECT_EQ(repair.outcome, UpdateOutcome::Fetched);
    // The broken count is what hashing found and the fetched count is what was downloaded to mend
    // it; one damaged file gives 1 for both.
    EXPECT_EQ(repair.brokenCount, 1);
    EXPECT_EQ(repair.fetchedCount, 1);
    EXPECT_TRUE(content.WrongFiles().empty());

    // Repair of a perfect folder.
    const UpdateResult clean = UpdateRun(content.Base(), {.repair = true});
    EXPECT_EQ(clean.outcome, UpdateOutcome::NothingFetched);
    EXPECT_EQ(clean.brokenCount, 0);
}

// A run whose release lists the index it verified before reads its kept copy: nothing but the
// timestamp (and the look for a next root) crosses the network. A copy changed in the folder is
// fetched anew, and the copies a new release no longer lists are forgotten.
TEST_F(UpdateRunTest, AnUnchangedReleaseReadsItsIndexFromTheDisk) {
    ContentServer content(SampleGame());
    UpdateRun(content.Base(), {});
    const Path kept = content.game() / KeptDocumentsFolder;
    const Release first = test::ServedRelease(content.published());
    const std::string index = first.Find("/content/content-index.txt")->sha256;
    ASSERT_TRUE(std::filesystem::exists(kept / index));
    const int64_t hits = content.server().Hits("/content/content-index.txt");
    const int64_t sent = content.server().BytesSent("");
    EXPECT_EQ(UpdateRun(content.Base(), {}).outcome, UpdateOutcome::NothingFetched);
    EXPECT_EQ(content.server().Hits("/content/content-index.txt"), hits);
    EXPECT_LT(content.server().BytesSent("") - sent, 2048);

    // A copy changed in the folder is no copy: it is fetched, checked and kept again.
    std::string changed = test::ReadFile(kept / index);
    changed[changed.size() / 2] ^= 1;
    test::WriteFile(kept / index, changed);
    EXPECT_EQ(UpdateRun(content.Base(), {}).outcome, UpdateOutcome::NothingFetched);
    EXPECT_EQ(content.server().Hits("/content/content-index.txt"), hits + 1);
    EXPECT_EQ(HashString(test::ReadFile(kept / index), Sha256), index);

    std::map<std::string, std::string> next = SampleGame();
    next["Data/new.txt"] = "new";
    content.Republish(next);
    EXPECT_EQ(UpdateRun(content.Base(), {}).fetchedCount, 1);
    const Release second = test::ServedRelease(content.published());
    std::set<std::string> names, listed;
    for (const auto& entry : std::filesystem::directory_iterator(kept)) names.insert(entry.path().filename().string());
    for (const auto& [path, file] : second.files) listed.insert(file.sha256);
    EXPECT_FALSE(names.count(index));
    for (const std::string& name : names) EXPECT_TRUE(listed.count(name)) << name;
}

TEST_F(UpdateRunTest, RebuildsALostRecordAndFetchesNewVersions) {
    ContentServer content(SampleGame());
    UpdateRun(content.Base(), {});
    // Only the record goes and the six game files stay, so the next run has to recognise them on
    // disk instead of downloading them again.
    std::filesystem::remove(content.GameFile(".launcher-index"));
    const UpdateResult rebuilt = UpdateRun(content.Base(), {});
    EXPECT_EQ(rebuilt.outcome, UpdateOutcome::NothingFetched);
    EXPECT_EQ(LoadInstallRecord().size(), 6u);

    // A new version of the same size is fetched without the old file being needed; a file that
    // left the index stays on disk and in the record.
    auto files = SampleGame();
    files["Data/Maps/World.map"] = Bytes(200000, 7);
    files.erase("Data/Sound/b.ogg");
    content.Republish(files);
    const UpdateResult updated = UpdateRun(content.Base(), {});
    EXPECT_EQ(updated.outcome, UpdateOutcome::Fetched);
    // Of the two changes only World.map needs a download; dropping b.ogg from the index adds
    // nothing to the count.
    EXPECT_EQ(updated.fetchedCount, 1);
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/Maps/World.map")), Bytes(200000, 7));
    EXPECT_TRUE(std::filesystem::exists(content.GameFile("Data/Sound/b.ogg")));
    // Keeping the entry means the file is still known if a later index lists it again.
    EXPECT_EQ(LoadInstallRecord().count("Data/Sound/b.ogg"), 1u);
}

TEST_F(UpdateRunTest, KeepsTheFirstOfTwoEntriesAndNeverTheSettingsFiles) {
    ContentServer content(std::map<std::string, std::string>{{"ze-launcher", Bytes(100, 1)}}, {"ze-launcher"});
    // `a` is the digest of the one-byte text "a" and `b` of the two-byte text "bb", matching the
    // sizes 1 and 2 in the index lines, so the bytes on disk tell which entry was used. SHA-1
    // digests are accepted here alongside the SHA-256 ones used elsewhere.
    const std::string a = HashString("a", Sha1), b = HashString("bb", Sha1);
    // The files first: signing makes the objects of what the index lists.
    test::WriteFile(content.published() / "content/config.ini", "a");
    test::WriteFile(content.published() / "content/Data/config.ini", "a");
    content.WriteIndex("content-index.txt", "#ZE-CONTENT 1\n"
                                            "ze-launcher\t2\t" + b + "\n"
                                            "config.ini\t1\t" + a + "\n"
                                            "LAUNCHER.INI\t1\t" + a + "\n"
                                            "Data/config.ini\t1\t" + a + "\n"
                                            "Data/config.ini\t2\t" + b + "\n");
    const UpdateResult result = UpdateRun(content.Base(), {});
    // The two are ze-launcher and Data/config.ini. The launcher index comes before the content
    // index, so the two-byte ze-launcher entry loses to the 100-byte one. The top-level config.ini
    // and LAUNCHER.INI are skipped, the latter despite its capitals, while a config.ini in a
    // subfolder is an ordinary game file.
    EXPECT_EQ(result.fetchedCount, 2);
    EXPECT_EQ(test::ReadFile(content.GameFile("ze-launcher")), Bytes(100, 1));
    // Data/config.ini is listed twice, first with `a` and then with `b`; the content "a" shows
    // that the first line won.
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/config.ini")), "a");
    EXPECT_FALSE(std::filesystem::exists(content.GameFile("config.ini")));
    EXPECT_EQ(LoadInstallRecord().count("config.ini"), 0u);
}

// However an index spells a path, the settings files stay the player's and one file is one entry.
TEST_F(UpdateRunTest, DottedAndDoubledPathsReachNeitherTheSettingsNorAFileTwice) {
    ContentServer content(std::map<std::string, std::string>{{"Data/a.bin", "new"}});
    const std::string settings = HashString("server's", Sha256), a = HashString("new", Sha256);
    content.WriteIndex("content-index.txt", "#ZE-CONTENT 1\n"
                                            "./config.ini\t8\t" + settings + "\n"
                                            ".//launcher.ini\t8\t" + settings + "\n"
                                            "Data/./../config.ini\t8\t" + settings + "\n"
                                            "Data/a.bin\t3\t" + a + "\n"
                                            "Data/./a.bin\t3\t" + a + "\n"
                                            "Data//a.bin\t3\t" + a + "\n"
                                            "Data\\a.bin\t3\t" + a + "\n");
    test::WriteFile(content.published() / "content/config.ini", "server's");
    test::WriteFile(content.published() / "content/launcher.ini", "server's");
    // "player's" and "server's" are both eight bytes long, so the file size could not reveal an
    // overwrite; the content has to be compared.
    test::WriteFile(content.GameFile("config.ini"), "player's");
    test::WriteFile(content.GameFile("launcher.ini"), "player's");
    const UpdateResult result = UpdateRun(content.Base(), {});
    // Four spellings of Data/a.bin, one of them with a backslash, reduce to one download.
    EXPECT_EQ(result.fetchedCount, 1);
    EXPECT_EQ(test::ReadFile(content.GameFile("config.ini")), "player's");
    EXPECT_EQ(test::ReadFile(content.GameFile("launcher.ini")), "player's");
    EXPECT_EQ(test::ReadFile(content.GameFile("Data/a.bin")), "new");
    // Comparing the whole record checks two things at once: the key is the plain form of the path,
    // and no settings file has an entry under any spelling.
    EXPECT_EQ(LoadInstallRecord(), (InstallRecord{{"Data/a.bin", a}}));
    EXPECT_EQ(content.server().Hits("/content/config.ini"), 0);
    EXPECT_EQ(content.server().Hits("/content/launcher.ini"), 0);
    EXPECT_EQ(content.server().Hits("/content/Data/a.bin"), 1);
}

TEST_F(UpdateRunTest, UnsafeIndexLinesNeverWriteOutsideTheGameFolder) {
    ContentServer content(std::map<std::string, std::string>{{"ok.txt", "ok"}});
    const std::string digest = HashString("evil", Sha256);
    std::string index = "#ZE-CONTENT 1\nok.txt\t2\t" + HashString("ok", Sha256) + "\n";
    for (const char* path : {"../evil.txt", "Data/../../evil.txt", "/tmp/evil.txt", "\\evil.txt",
                             "Data\\..\\..\\evil.txt", "C:evil.txt", "a..b"}) {
        index += std::string(path) + "\t4\t" + digest + "\n";
    }
    content.WriteIndex("content-index.txt", index);
    test::WriteFile(content.published() / "evil.txt", "evil");
    const UpdateResult result = UpdateRun(content.Base(), {});
    EXPECT_EQ(result.fetchedCount, 1);
    EXPECT_FALSE(std::filesystem::exists(content.game().parent_path() / "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.txt"));
    std::set<std::string> written;
    for (const auto& [path, bytes] : Snapshot(content.game())) written.insert(path);
    EXPECT_EQ(written, (std::set<std::string>{"ok.txt", ".launcher-index", ".launcher/installed",
                                              ".launcher/release", ".launcher/release.txt",
                                              ".launcher/timestamp",
                                              std::string(KeptDocumentsFolder) + "/" + HashString(index, Sha256)}));
}

TEST_F(UpdateRunTest, BadBodiesNeverReplaceAFile) {
    const std::pair<const char*, const char*> faults[] = {
        {"short", ""}, {"long", ""}, {"corrupt", "1000"}, {"cut", "1000"}, {"status", "500"}, {"drop", ""}};
    for (const auto& [kind, value] : faults) {
        ContentServer content(SampleGame());
        UpdateRun(content.Base(), {});
        auto files = SampleGame();
        files["Data/Maps/World.map"] = Bytes(200000, 8);
        content.Republish(files);
        const int64_t hits = content.server().Hits("/content/Data/Maps/World.map");
        content.server().SetFault("/content/Data/Maps/World.map", dev::MakeFault(kind, value, ""));
        const std::string error = RunError(content.Base());
        EXPECT_NE(error, "(no error)") << kind;
        EXPECT_EQ(test::ReadFile(content.GameFile("Data/Maps/World.map")), Bytes(200000, 2)) << kind;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << kind;
        // The record names only digests the files really have.
        for (const auto& [path, digest] : LoadInstallRecord()) {
            EXPECT_EQ(HashFile(content.GameFile(path), KindOfDigest(digest)), digest) << kind << " " << path;
        }
        // Three attempts; a connection kept alive that closes without an answer has the library
        // send that request once more on a new one, as any client of kept-alive connections must.
        const int64_t sent = content.server().Hits("/content/Data/Maps/World.map") - hits;
        if (std::string_view(kind) == "drop") {
            EXPECT_GE(sent, 3);
            EXPECT_LE(sent, 6);
        } else {
            EXPECT_EQ(sent, 3) << kind;
        }
    }
}

TEST_F(UpdateRunTest, ReportsServerFailures) {
    auto files = SampleGame();
    files["ze-launcher"] = Bytes(100, 9);
    ContentServer content(files, {"ze-launcher"});
    const std::string digest = HashString("x", Sha1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"no content index", [&] { content.server().SetFault("/content/content-index.txt", dev::MakeFault("status", "404", "")); },
         "HTTP 404 /content/content-index.txt"},
        {"launcher index fails", [&] { content.server().SetFault("/content/windows-index.txt", dev::MakeFault("status", "500", "")); },
         "HTTP 500 /content/windows-index.txt"},
        {"wrong magic", [&] { content.WriteIndex("content-index.txt", "#ZE-CLIENT 1\n"); },
         "the server's data index is missing or unknown"},
        {"bad size", [&] { content.WriteIndex("content-index.txt", "#ZE-CONTENT 1\na\tx\t" + digest + "\n"); },
         "invalid stoll argument"},
        {"index too large", [&] { content.WriteIndex("content-index.txt", "#ZE-CONTENT 1\n" + std::string(67108864, '\n')); },
         "too large: /content/content-index.txt"},
    };
    for (const Case& c : cases) {
        content.server().ClearFaults();
        // A folder that kept no copy of the documents asks the server for each of them.
        std::filesystem::remove_all(content.game() / KeptDocumentsFolder);
        c.arrange();
        EXPECT_EQ(RunError(content.Base()), c.message) << c.what;
    }
    content.server().ClearFaults();

    // A missing launcher index is no failure.
    content.Republish(SampleGame());
    content.server().SetFault("/content/windows-index.txt", dev::MakeFault("status", "404", ""));
    EXPECT_EQ(RunError(content.Base()), "(no error)");

    // A server that stalls before answering is one that does not answer.
    OpenHttp({2000, 1000});
    std::filesystem::remove_all(content.game() / KeptDocumentsFolder);
    content.server().SetFault("/content/content-index.txt", dev::MakeFault("stall", "", ""));
    try {
        UpdateRun(content.Base(), {});
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        EXPECT_TRUE(e.unreachable) << e.what();
    }
    OpenHttp();
    content.server().ClearFaults();

    // Unreachable: the address answers nothing.
    try {
        UpdateRun(u"http://127.0.0.1:1", {});
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        EXPECT_TRUE(e.unreachable);
    }
}

TEST_F(UpdateRunTest, AFileTheMirrorLacksComesFromTheServiceBase) {
    ContentServer content(SampleGame());
    content.AddMirror();
    content.mirror().SetFault("/content/Data/Sound/a.ogg", dev::MakeFault("status", "404", ""));
    const UpdateResult result = UpdateRun(content.Base(), {});
    EXPECT_EQ(result.fetchedCount, 6);
    // A file the mirror has not got does not make the mirror rest: the other files stay on it.
    EXPECT_EQ(content.mirror().Hits("/content/Data/Sound/a.ogg"), 1);
    EXPECT_EQ(content.server().Hits("/content/Data/Sound/a.ogg"), 1);
    EXPECT_EQ(content.server().Hits("/content/Data/Sound/b.ogg"), 0);
    EXPECT_TRUE(content.WrongFiles().empty());

    // Without a mirror, three failures end the run with the last failure's message; the files
    // fetched before the workers stopped taking new ones are installed and recorded.
    ContentServer plain(SampleGame());
    plain.server().SetFault("/content/Data/Sound/a.ogg", dev::MakeFault("status", "404", ""));
    try {
        UpdateRun(plain.Base(), {});
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "HTTP 404 Data/Sound/a.ogg");
        EXPECT_EQ(e.status, 0);
        EXPECT_FALSE(e.unreachable);
    }
    EXPECT_EQ(plain.server().Hits("/content/Data/Sound/a.ogg"), 3);
    const InstallRecord record = LoadInstallRecord();
    EXPECT_EQ(record.count("Data/Sound/a.ogg"), 0u);
    EXPECT_FALSE(std::filesystem::exists(plain.GameFile("Data/Sound/a.ogg")));
    for (const auto& [path, bytes] : SampleGame()) {
        if (std::filesystem::exists(plain.GameFile(path))) {
            EXPECT_EQ(record.count(path), 1u) << path;
        }
    }

    // A mirror that does not answer, then a service base that sends a wrong byte: the run reports
    // the last attempt, a digest that does not match, not a server that does not answer.
    ContentServer mirrored(SampleGame());
    mirrored.AddMirror();
    mirrored.mirror().SetFault("/content/Data/Sound/a.ogg", dev::MakeFault("drop", "", ""));
    mirrored.server().SetFault("/content/Data/Sound/a.ogg", dev::MakeFault("corrupt", "0", ""));
    try {
        UpdateRun(mirrored.Base(), {});
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "checksum Data/Sound/a.ogg");
        EXPECT_FALSE(e.unreachable);
    }
}

TEST_F(UpdateRunTest, StopsCleanlyDuringDownloadsAndHashing) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i) files["Data/f" + std::to_string(i)] = Bytes(300000, i);
    // Small files that come at full speed, so that the stopped first install leaves some behind.
    for (int i = 0; i < 4; ++i) files["Small/s" + std::to_string(i)] = Bytes(100, 50 + i);
    ContentServer content(files);
    content.server().SetFault("/content/Data/*", dev::MakeFault("slow", "100000", ""));
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        StopRequested = true;
    });
    EXPECT_THROW(UpdateRun(content.Base(), {}), Cancelled);
    stopper.join();
    StopRequested = false;
    EXPECT_TRUE(Progress.installing) << "the first run installs the game";
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
    const InstallRecord kept = LoadInstallRecord();
    for (const auto& [path, digest] : kept) {
        EXPECT_EQ(HashFile(content.GameFile(path), KindOfDigest(digest)), digest) << path;
    }

    // The run that goes on after the stop still installs the game, though files are there.
    content.server().ClearFaults();
    ASSERT_TRUE(std::filesystem::exists(content.GameFile("Small/s0"))) << "some files were there";
    const UpdateResult resumed = UpdateRun(content.Base(), {});
    EXPECT_TRUE(resumed.freshInstall);
    EXPECT_TRUE(Progress.installing);
    // Once installed, a run that fetches a file updates the game.
    std::filesystem::remove(content.GameFile("Data/f0"));
    const UpdateResult update = UpdateRun(content.Base(), {});
    EXPECT_EQ(update.fetchedCount, 1);
    EXPECT_FALSE(update.freshInstall);
    EXPECT_FALSE(Progress.installing);

    // Stopping while hashing keeps what was verified so far.
    StopRequested = true;
    EXPECT_THROW(UpdateRun(content.Base(), {.repair = true}), Cancelled);
    StopRequested = false;
    EXPECT_EQ(LoadInstallRecord().size(), 44u);
}

// Signs the served release again with the development keys, after `change` has altered it.
template <typename Change>
void ResignAs(ContentServer& content, Change change) {
    // Only the release document is altered and signed again; the published files stay as they are,
    // so the changed field is the one thing that can cause a refusal.
    Release release = test::ServedRelease(content.published());
    change(release);
    test::AnnounceRelease(content.published(), release);
}

TEST_F(UpdateRunTest, RefusesATamperedReleaseAndLeavesTheFolderAsItWas) {
    const std::string changed = "Data/Maps/World.map";
    auto v1 = SampleGame();
    v1["ze-launcher"] = Bytes(3000, 11);
    auto v2 = v1;
    v2[changed] = Bytes(200000, 12);
    const std::string notAsReleased = "the server's files do not match its signed release: ";

    const struct {
        const char* name;
        std::function<void(ContentServer&)> tamper;
        std::string error;
    } cases[] = {
        {"an index changed",
         [](ContentServer& content) {
             std::string index = test::ReadFile(content.published() / "content/content-index.txt");
             index.replace(index.find("World.map\t") + 17, 4, "0000");
             test::WriteFile(content.published() / "content/content-index.txt", index);
         },
         notAsReleased + "/content/content-index.txt"},
        {"a file changed",
         [&](ContentServer& content) {
             test::WriteFile(content.published() / "content" / changed, Bytes(200000, 13));
         },
         "checksum " + changed},
        {"signed by an untrusted key",
         [](ContentServer& content) {
             test::AnnounceRelease(content.published(), test::ServedRelease(content.published()),
                                   {MakeSigningKeyPair().privateKeyPem});
         },
         "the server's release is not signed by a trusted key"},
        {"an older release",
         [](ContentServer& content) { ResignAs(content, [](Release& r) { r.number -= 1000; }); },
         "the server offers an older release than this folder has"},
        {"an expired release",
         [](ContentServer& content) {
             ResignAs(content, [](Release& r) { r.expires = std::time(nullptr) - 1; });
         },
         "the server's release has expired"},
        {"an index the release names is missing",
         [](ContentServer& content) {
             const Release release = test::ServedRelease(content.published());
             std::filesystem::remove(test::ObjectFile(
                 content.published(), release.Find("/content/windows-index.txt")->sha256));
         },
         notAsReleased + "/content/windows-index.txt"},
        {"the mirror file changed",
         [](ContentServer& content) {
             test::WriteFile(content.published() / "content-url.txt", "http://127.0.0.1:1/\n");
         },
         notAsReleased + "/content-url.txt"},
        {"no timestamp at all",
         [](ContentServer& content) {
             std::filesystem::remove(content.published() / "content/timestamp.txt");
         },
         "the server's release is not signed"},
    };
    for (const auto& c : cases) {
        ContentServer content(v1, {"ze-launcher"});
        content.AddMirror();
        UpdateRun(content.Base(), {});
        // The next release would change the folder; the tampering must keep it from doing so.
        content.Republish(v2, {"ze-launcher"});
        // A folder that kept no copy of the documents asks the server for each of them.
        std::filesystem::remove_all(content.game() / KeptDocumentsFolder);
        const auto before = Snapshot(content.game(), false);
        c.tamper(content);
        EXPECT_EQ(RunError(content.Base()), c.error) << c.name;
        EXPECT_EQ(Snapshot(content.game(), false) == before, true) << c.name;
    }

    // Untampered, the same release installs, and the folder keeps its number.
    ContentServer content(v1, {"ze-launcher"});
    UpdateRun(content.Base(), {});
    content.Republish(v2, {"ze-launcher"});
    EXPECT_EQ(UpdateRun(content.Base(), {}).fetchedCount, 1);
    EXPECT_EQ(test::ReadFile(content.GameFile(changed)), Bytes(200000, 12));
    EXPECT_EQ(HighestAcceptedRelease(),
              ReleaseNumberOf(test::ReadFile(content.published() / "content/release.txt")));
}

}  // namespace
}  // namespace launcher
