#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/Http.h"
#include "services/Errors.h"
#include "services/Hashing.h"
#include "state/AppState.h"
#include "support/ContentServer.h"
#include "update/Fetch.h"
#include "support/FetchSupport.h"
#include "update/Pools.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ContentServer;

using test::EntryOf;
using test::FetchError;

TEST(FetchTest, ReplacesOnlyWithVerifiedBytes) {
    const std::string bytes = Bytes(150000, 1);
    ContentServer content({{"Data/New/file.bin", bytes}});
    const Entry entry = EntryOf("Data/New/file.bin", bytes);
    const Path target = content.GameFile("Data/New/file.bin");

    Progress.doneBytes = 0;
    EXPECT_EQ(FetchError(entry, content.Base()), "(no error)");  // creates the folders
    EXPECT_EQ(test::ReadFile(target), bytes);
    EXPECT_EQ(Progress.doneBytes.load(), 150000);

    test::WriteFile(target, "old");
    const struct {
        const char* kind;
        const char* value;
        std::string message;
    } cases[] = {
        {"status", "404", "HTTP 404 Data/New/file.bin"},
        {"short", "", "checksum Data/New/file.bin"},
        {"long", "", "too large: Data/New/file.bin"},
        {"corrupt", "70000", "checksum Data/New/file.bin"},
    };
    for (const auto& c : cases) {
        content.server().SetFault("/content/Data/New/file.bin", dev::MakeFault(c.kind, c.value, ""));
        Progress.doneBytes = 5;
        EXPECT_EQ(FetchError(entry, content.Base()), c.message) << c.kind;
        EXPECT_EQ(Progress.doneBytes.load(), 5) << c.kind;
        EXPECT_EQ(test::ReadFile(target), "old") << c.kind;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << c.kind;
    }
    content.server().ClearFaults();

    // A digest written in capitals never matches the computed one.
    Entry upper = entry;
    for (char& c : upper.hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FetchError(upper, content.Base()), "checksum Data/New/file.bin");

    // A stop in the middle of the body.
    content.server().SetFault("/content/Data/New/file.bin", dev::MakeFault("slow", "200000", ""));
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        StopRequested = true;
    });
    EXPECT_THROW(Fetch(entry, {content.Base()}), Cancelled);
    stopper.join();
    StopRequested = false;
    EXPECT_EQ(test::ReadFile(target), "old");
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
}

// A server that sends more than the index lists cannot fill the disk: the attempt ends at the
// head when the announced length is larger, else where the body passes the listed size, and a
// compressed body is never unpacked. Nothing is left behind and the progress is given back.
TEST(FetchTest, TakesNoMoreThanTheListedSize) {
    // 200 KiB of zeros, listed at 333 bytes: gzip-compressed, they take fewer bytes than that.
    ContentServer content({{"Data/listed.bin", std::string(204800, '\0')}});
    const Entry listed = EntryOf("Data/listed.bin", Bytes(333, 2));
    const Path target = content.GameFile("Data/listed.bin");
    test::WriteFile(target, "old");
    const std::string tooLarge = "too large: Data/listed.bin";
    const struct {
        const char* kind;
        const char* value;
        std::string message;
    } cases[] = {
        {"", "", tooLarge},
        {"grow", "1048576", tooLarge},
        {"gzip", "", "checksum Data/listed.bin"},
    };
    for (const auto& c : cases) {
        content.server().ClearFaults();
        if (*c.kind) {
            content.server().SetFault("/content/Data/listed.bin",
                                      dev::MakeFault(c.kind, c.value, ""));
        }
        Progress.doneBytes = 5;
        EXPECT_EQ(FetchError(listed, content.Base()), c.message) << c.kind;
        EXPECT_EQ(Progress.doneBytes.load(), 5) << c.kind;
        EXPECT_EQ(test::ReadFile(target), "old") << c.kind;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << c.kind;
    }
}

TEST(FetchTest, SetsAsideATargetThatRefusesToBeReplaced) {
    test::TempFolder folder;
    const Path target = folder / "Main.exe";
    BeneathFolder opened = BeneathFolder::Open(folder.path(), {}, false);
    auto place = [&](const std::string& bytes) {
        test::WriteFile(folder / "Main.exe.part", bytes);
        return MoveIntoPlace(opened, "Main.exe.part", "Main.exe");
    };

    // A replaced file keeps its permission bits, but never a set-user-id or set-group-id bit.
    test::WriteFile(target, "v1");
    ::chmod(target.c_str(), 0755);
    ASSERT_TRUE(place("v2"));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ::chmod(target.c_str(), 06755);
    ASSERT_TRUE(place("v2"));
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // A read-only file is set aside as ".old".
    ::chmod(target.c_str(), 0444);
    ASSERT_TRUE(place("v3"));
    EXPECT_EQ(test::ReadFile(target), "v3");
    EXPECT_EQ(test::ReadFile(folder / "Main.exe.old"), "v2");

    // When ".old" cannot be deleted, the aside name carries the tick count.
    std::filesystem::remove(folder / "Main.exe.old");
    std::filesystem::create_directories(folder / "Main.exe.old" / "in-use");
    ::chmod(target.c_str(), 0444);
    ASSERT_TRUE(place("v4"));
    EXPECT_EQ(test::ReadFile(target), "v4");
    int ticked = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = item.path().filename().string();
        if (name.rfind("Main.exe.", 0) == 0 && name.size() > 13 && name.substr(name.size() - 4) == ".old" &&
            name != "Main.exe.old") {
            EXPECT_EQ(test::ReadFile(item.path()), "v3");
            ++ticked;
        }
    }
    EXPECT_EQ(ticked, 1);

    // A target that is a folder can be neither replaced nor set aside.
    std::filesystem::create_directories(folder / "dir" / "x");
    test::WriteFile(folder / "dir.part", "x");
    EXPECT_FALSE(MoveIntoPlace(opened, "dir.part", "dir"));
}

TEST(FetchTest, NeverWritesThroughALinkOutOfTheGameFolder) {
    const std::string bytes = Bytes(1000, 3);
    ContentServer content({{"Data/a.bin", bytes}, {"Main.exe", bytes}});
    const Path outside = content.game().parent_path() / "outside";
    std::filesystem::create_directories(outside);
    test::WriteFile(outside / "secret", "mine");

    // A folder that is a link out: refused, naming the path, and nothing is written outside.
    std::filesystem::create_directory_symlink(outside, content.GameFile("Data"));
    const UiLanguage savedLanguage = InterfaceLanguage.exchange(UiLanguage::English);
    EXPECT_EQ(FetchError(EntryOf("Data/a.bin", bytes), content.Base()),
              "a link leads out of the game folder at Data/a.bin");
    InterfaceLanguage = savedLanguage;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside),
                            std::filesystem::directory_iterator()),
              1);

    // A file that is a link out is replaced, not written through; so is a planted ".part" link.
    std::filesystem::create_symlink(outside / "secret", content.GameFile("Main.exe"));
    std::filesystem::create_symlink(outside / "secret", content.GameFile("Main.exe.part"));
    EXPECT_EQ(FetchError(EntryOf("Main.exe", bytes), content.Base()), "(no error)");
    EXPECT_FALSE(std::filesystem::is_symlink(content.GameFile("Main.exe")));
    EXPECT_EQ(test::ReadFile(content.GameFile("Main.exe")), bytes);
    EXPECT_EQ(test::ReadFile(outside / "secret"), "mine");

    // A link that stays inside the folder is followed.
    std::filesystem::remove(content.GameFile("Data"));
    std::filesystem::create_directories(content.GameFile("Store"));
    std::filesystem::create_directory_symlink("Store", content.GameFile("Data"));
    EXPECT_EQ(FetchError(EntryOf("Data/a.bin", bytes), content.Base()), "(no error)");
    EXPECT_EQ(test::ReadFile(content.GameFile("Store/a.bin")), bytes);
}

// A download that stays below the minimum speed is a stalled server: the attempt ends and the
// next may go better; one that stays that slow fails the run. Nothing half-written stays.
TEST(PoolsTest, RetriesADownloadThatStalls) {
    OpenHttp({.connectMs = 2000,
              .receiveMs = 5000,
              .lowSpeedBytesPerSecond = 4096,
              .lowSpeedMs = 300});
    const std::string bytes = Bytes(20000, 3);
    ContentServer content({{"slow.bin", bytes}});
    const struct {
        int64_t times;  // of the slow answer
        std::string error;
        int64_t hits;
    } cases[] = {
        {1, "(no error)", 2},
        {-1, "too slow: slow.bin", 3},
    };
    for (const auto& c : cases) {
        RemoveFile(content.GameFile("slow.bin"));
        content.server().SetFault("/content/slow.bin", {dev::FaultKind::Slow, 1000, c.times});
        const int64_t hitsBefore = content.server().Hits("/content/slow.bin");
        InstallRecord record;
        std::string error = "(no error)";
        try {
            TransferSources sources(content.Base(), {}, nullptr);
            DownloadAll({EntryOf("slow.bin", bytes)}, record, sources);
        } catch (const HttpError& e) {
            error = e.what();
            EXPECT_FALSE(e.unreachable);
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(content.server().Hits("/content/slow.bin") - hitsBefore, c.hits) << c.error;
        EXPECT_EQ(Progress.doneBytes.load(), c.times < 0 ? 0 : 20000) << c.error;
        EXPECT_EQ(record.count("slow.bin"), c.times < 0 ? 0u : 1u) << c.error;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << c.error;
    }
    OpenHttp();
}

TEST(PoolsTest, SizesThePools) {
    EXPECT_EQ(VerifyThreadCount(0), 1u);
    EXPECT_EQ(VerifyThreadCount(1), 1u);
    EXPECT_EQ(VerifyThreadCount(5), 5u);
    EXPECT_EQ(VerifyThreadCount(16), 8u);

    const UiLanguage saved = InterfaceLanguage;
    InterfaceLanguage = UiLanguage::English;
    const int64_t margin = 67108864;
    EXPECT_NO_THROW(CheckFreeSpace(margin + 1000, 1000));
    EXPECT_NO_THROW(CheckFreeSpace(-1, 1000));
    // Both figures, the kept margin counted in what is needed: 119 MiB free fall short of
    // 57 MiB of files once 64 MiB stay free.
    const int64_t MiB = 1048576;
    try {
        CheckFreeSpace(119 * MiB, 57 * MiB);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(ToWide(e.what()),
                  u"not enough free space: needs " + FormatSize(121 * MiB) + u", " + FormatSize(119 * MiB) + u" free");
    }
    EXPECT_NO_THROW(CheckFreeSpace(121 * MiB, 57 * MiB));
    InterfaceLanguage = UiLanguage::Vietnamese;
    try {
        CheckFreeSpace(0, 1'000'000'000);
        ADD_FAILURE() << "no error";
    } catch (const ShownError& e) {
        EXPECT_EQ(Shown(e.text), u"không đủ dung lượng trống: cần " + FormatSize(1'000'000'000 + margin) +
                                     u", còn trống " + FormatSize(0));
    }
    InterfaceLanguage = saved;
}

// A worker takes a folder's small files in a row together; a new folder, the 17th file or the
// next MiB starts another run, and a large file runs alone.
TEST(PoolsTest, GroupsSmallFilesOfOneFolder) {
    std::vector<Entry> entries;
    const auto add = [&](const std::string& path, int64_t size, int times = 1) {
        for (int i = 0; i < times; ++i) entries.push_back({path + std::to_string(entries.size()), size, ""});
    };
    add("Data/a/f", 1000, 20);    // 0-15, 16-19
    add("Data/b/f", 1000, 2);     // 20-21
    add("Data\\b/f", 1000);      // 22: another spelling, another run
    add("Data/b/f", 600000, 2);   // 23, 24: a MiB together is too much
    add("Data/b/f", 5000000);     // 25: alone
    add("top", 10, 2);            // 26-27: the game folder itself
    EXPECT_EQ(FolderRuns(entries), (std::vector<size_t>{0, 16, 20, 22, 23, 24, 25, 26, 28}));
    EXPECT_EQ(FolderRuns({}), std::vector<size_t>{0});
}

// Sizes from the server may add up past the largest number; they still need more than any disk.
TEST(PoolsTest, SizesThatOverflowStillNeedMoreThanTheDisk) {
    EXPECT_EQ(AddSize(5000000000000000000, 5000000000000000000), INT64_MAX);
    EXPECT_EQ(AddSize(INT64_MAX, 1), INT64_MAX);
    EXPECT_EQ(AddSize(2, 3), 5);
    EXPECT_THROW(CheckFreeSpace(INT64_MAX, INT64_MAX), std::runtime_error);
    EXPECT_THROW(CheckFreeSpace(INT64_MAX - 1, INT64_MAX - 67108864), std::runtime_error);

    test::TempFolder folder;
    const Path saved = GameFolder;
    GameFolder = folder.path();
    const std::string digest = HashString("x", Sha256);
    const std::vector<Entry> huge = {{"a", 5000000000000000000, digest}, {"b", 5000000000000000000, digest}};
    InstallRecord record;
    const UiLanguage savedLanguage = InterfaceLanguage;
    InterfaceLanguage = UiLanguage::English;
    try {
        // Nothing listens at this address: a download attempt would fail otherwise.
        TransferSources sources(u"http://127.0.0.1:1", {}, nullptr);
        DownloadAll(huge, record, sources);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("not enough free space: ", 0), 0u) << e.what();
    }
    InterfaceLanguage = savedLanguage;
    GameFolder = saved;
}

TEST(PoolsTest, VerifyRecordsMatchesAndQueuesTheRest) {
    ContentServer content({{"a", "aaa"}, {"b", "bbb"}, {"c", "ccc"}});
    test::WriteFile(content.GameFile("a"), "aaa");
    test::WriteFile(content.GameFile("b"), "BBB");
    InstallRecord record{{"b", EntryOf("b", "bbb").hash}, {"z", "kept"}};
    std::vector<Entry> downloads;
    Progress.doneBytes = 0;
    VerifyAll({EntryOf("a", "aaa"), EntryOf("b", "bbb"), EntryOf("c", "ccc")}, record, downloads);
    EXPECT_EQ(record, (InstallRecord{{"a", EntryOf("a", "aaa").hash}, {"z", "kept"}}));
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(Progress.doneBytes.load(), 6);
    EXPECT_EQ(Progress.doneCount.load(), 3);

    // A file that fails its digest ends the call; what was fetched meanwhile is recorded.
    content.server().SetFault("/content/c", dev::MakeFault("corrupt", "0", ""));
    try {
        TransferSources sources(content.Base(), {}, nullptr);
        DownloadAll(downloads, record, sources);
        ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "checksum c");
    }
    // "b" is fetched unless every worker had stopped taking entries before it was started.
    EXPECT_EQ(record.count("b"), test::ReadFile(content.GameFile("b")) == "bbb" ? 1u : 0u);
    EXPECT_EQ(record.count("c"), 0u);
    content.server().ClearFaults();
    TransferSources sources(content.Base(), {}, nullptr);
    DownloadAll({EntryOf("c", "ccc")}, record, sources);
    EXPECT_EQ(record.count("c"), 1u);
    EXPECT_EQ(Progress.totalCount.load(), 1);
}

}  // namespace
}  // namespace launcher
