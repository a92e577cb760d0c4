#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <set>
#include <thread>

#include "platform/Http.h"
#include "services/Errors.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "update/Packs.h"
#include "update/UpdateRun.h"
#include "ze-devserver/DevServer.h"
#include "ze-publish/Publish.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Bytes that are not a simple run, so a misplaced byte changes the digest.
std::string Bytes(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

struct PackFile {
    std::string path;
    std::string bytes;
    std::string digest;  // the header's; the digest of `bytes` when empty
};

// A pack in the served format: the magic line, a line per file, an empty line, the bodies.
std::string MakePack(const std::vector<PackFile>& files, std::string_view lineEnd = "\n") {
    std::string header = "#ZE-PACK 1" + std::string(lineEnd);
    std::string body;
    for (const PackFile& file : files) {
        const std::string digest =
            file.digest.empty() ? HashString(file.bytes, Sha256) : file.digest;
        header += file.path + "\t" + std::to_string(file.bytes.size()) + "\t" + digest +
                  std::string(lineEnd);
        body += file.bytes;
    }
    return header + std::string(lineEnd) + body;
}

// What a run needs of a file of these bytes.
WantedFile Want(const std::string& bytes) {
    return {HashString(bytes, Sha256), static_cast<int64_t>(bytes.size())};
}

void FeedInPieces(PackReader& reader, std::string_view bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
        reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
}

// Every file below `folder`, relative and with "/" between folders.
std::set<std::string> FilesBelow(const Path& folder) {
    std::set<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) files.insert(it->path().lexically_relative(folder).generic_string());
    }
    return files;
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Runs each test in an empty game folder of its own.
class PacksTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = GameFolder;
        GameFolder = folder_ / "Game";
        CreateFolders(GameFolder);
    }
    void TearDown() override {
        GameFolder = saved_;
        StopRequested = false;
    }
    void EmptyGameFolder() {
        fs::remove_all(GameFolder);
        CreateFolders(GameFolder);
    }
    std::string Installed(const std::string& path) const {
        return test::ReadFile(GameFolder / path);
    }

    test::TempFolder folder_;
    Path saved_;
};

TEST_F(PacksTest, ExtractsOnlyWantedFilesWhateverThePieces) {
    const std::string big = Bytes(70000);
    const std::vector<PackFile> files = {
        {"Data/a.bin", big, ""},
        {"skip.bin", "a file the run does not need", ""},
        {"Data/b.bin", "the pack's older version", ""},
        {"Data/empty.bin", "", ""},
        {"config.ini", "[Game]", ""},
        {"Sub\\c.txt", "written under Sub/", ""},
    };
    const std::string pack = MakePack(files) + "trailing bytes are ignored";
    const PackWanted wanted = {
        {"Data/a.bin", Want(big)},
        {"Data/b.bin", Want("the index's newer version")},
        {"Data/empty.bin", Want("")},
        {"config.ini", Want("[Game]")},
        {"Sub\\c.txt", Want("written under Sub/")},
    };
    const PackDigests expected = {
        {"Data/a.bin", wanted.at("Data/a.bin").hash},
        {"Data/empty.bin", wanted.at("Data/empty.bin").hash},
        {"Sub\\c.txt", wanted.at("Sub\\c.txt").hash},
    };
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096},
                               size_t{65536}, pack.size()}) {
        EmptyGameFolder();
        PackDigests results;
        {
            PackReader reader(wanted, results);
            FeedInPieces(reader, pack, piece);
            EXPECT_TRUE(reader.Complete()) << piece;
            EXPECT_EQ(reader.FileCount(), files.size()) << piece;
        }
        EXPECT_EQ(results, expected) << piece;
        EXPECT_EQ(FilesBelow(GameFolder),
                  (std::set<std::string>{"Data/a.bin", "Data/empty.bin", "Sub/c.txt"}))
            << piece;
        EXPECT_EQ(Installed("Data/a.bin"), big) << piece;
        EXPECT_EQ(Installed("Sub/c.txt"), "written under Sub/") << piece;
    }
}

// A header that gives a file another size than the index does, even with the index's digest,
// cannot make the reader write more than the index lists: the file is not extracted (a run then
// fetches it on its own) and the files around it still are.
TEST_F(PacksTest, SkipsAFileWhoseSizeIsNotTheIndexs) {
    const std::string listed = Bytes(333, 5);
    const std::vector<PackFile> files = {
        {"a.bin", "before", ""},
        {"big.bin", Bytes(100000, 6), HashString(listed, Sha256)},
        {"c.bin", "after", ""},
    };
    const PackWanted wanted = {{"a.bin", Want("before")}, {"big.bin", Want(listed)},
                               {"c.bin", Want("after")}};
    PackDigests results;
    {
        PackReader reader(wanted, results);
        EXPECT_EQ(ErrorOf([&] { FeedInPieces(reader, MakePack(files), 4096); }), "");
        EXPECT_TRUE(reader.Complete());
    }
    EXPECT_EQ(results, (PackDigests{{"a.bin", wanted.at("a.bin").hash},
                                    {"c.bin", wanted.at("c.bin").hash}}));
    EXPECT_EQ(FilesBelow(GameFolder), (std::set<std::string>{"a.bin", "c.bin"}));
}

TEST_F(PacksTest, RefusesBadHeaders) {
    const std::string good = "#ZE-PACK 1\nok.bin\t2\t" + HashString("ok", Sha256) + "\n";
    const struct {
        std::string header;  // up to the empty line
        std::string error;
    } cases[] = {
        {"#ZE-PACK 2\n", "not a pack"},
        {"#ZE-PACK\n", "not a pack"},
        {"\xEF\xBB\xBF#ZE-PACK 1\n", "not a pack"},
        {"\n", "not a pack"},
        {good + "a.bin 2 digest\n", "bad pack entry"},
        {good + "a.bin\t2\n", "bad pack entry"},
        {good + "../a.bin\t2\td\n", "bad pack entry ../a.bin"},
        {good + "Data/a..b\t2\td\n", "bad pack entry Data/a..b"},
        {good + "C:a.bin\t2\td\n", "bad pack entry C:a.bin"},
        {good + "/etc/a.bin\t2\td\n", "bad pack entry /etc/a.bin"},
        {good + "\\a.bin\t2\td\n", "bad pack entry \\a.bin"},
        {good + "\t2\td\n", "bad pack entry "},
        {good + "./config.ini\t2\td\n", "bad pack entry ./config.ini"},
        {good + "Data//a.bin\t2\td\n", "bad pack entry Data//a.bin"},
        {good + "Data/./a.bin\t2\td\n", "bad pack entry Data/./a.bin"},
        {good + "a.bin\t-1\td\n", "bad pack entry a.bin"},
        {good + "a.bin\ttwo\td\n", "invalid stoll argument"},
        {good + "a.bin\t\td\n", "invalid stoll argument"},
        {good + "a.bin\t99999999999999999999\td\n", "stoll argument out of range"},
    };
    const PackWanted wanted = {{"ok.bin", Want("ok")}};
    for (const auto& c : cases) {
        for (const size_t piece : {size_t{1}, size_t{1} << 20}) {
            PackDigests results;
            PackReader reader(wanted, results);
            EXPECT_EQ(ErrorOf([&] { FeedInPieces(reader, c.header + "\nok", piece); }), c.error)
                << c.header;
            EXPECT_TRUE(FilesBelow(GameFolder).empty()) << c.header;
        }
    }
    // Whatever follows the magic on its line is ignored, and so is a CR before a line's LF.
    PackDigests results;
    PackReader reader(wanted, results);
    FeedInPieces(reader, "#ZE-PACK 10 made by hand\nok.bin\t2\t" + HashString("ok", Sha256) +
                             "\r\n\nok", 5);
    EXPECT_TRUE(reader.Complete());
    EXPECT_EQ(Installed("ok.bin"), "ok");
}

// The header may hold 4 MiB of text before its empty line, however the pieces fall; a header
// written with CRLF never ends.
TEST_F(PacksTest, HeaderEndsWithinFourMebibytes) {
    const PackWanted wanted;
    const auto headerOfSize = [](size_t size) {
        const std::string start = "#ZE-PACK 1\npad.bin\t0\t";
        return start + std::string(size - start.size() - 1, 'f') + "\n\n";
    };
    const struct {
        std::string pack;
        std::string error;  // empty: the header is read
    } cases[] = {
        {headerOfSize(PackHeaderLimit), ""},
        {headerOfSize(PackHeaderLimit + 1), "not a pack"},
        {MakePack({{"a.bin", "crlf", ""}}, "\r\n") + std::string(PackHeaderLimit, 'x'),
         "not a pack"},
    };
    for (const auto& c : cases) {
        for (const size_t piece : {size_t{1}, size_t{65536}, c.pack.size()}) {
            PackDigests results;
            PackReader reader(wanted, results);
            EXPECT_EQ(ErrorOf([&] { FeedInPieces(reader, c.pack, piece); }), c.error) << piece;
            EXPECT_EQ(reader.Complete(), c.error.empty()) << piece;
        }
    }
    // A small pack with CRLF lines is still in its header when the bytes run out.
    PackDigests results;
    PackReader reader(wanted, results);
    FeedInPieces(reader, MakePack({{"a.bin", "crlf", ""}}, "\r\n"), 3);
    EXPECT_TRUE(reader.InHeader());
}

TEST_F(PacksTest, FailedPackKeepsOnlyCompleteVerifiedFiles) {
    const std::vector<PackFile> files = {
        {"a.bin", Bytes(1000, 1), ""}, {"b.bin", Bytes(200000, 2), ""}, {"c.bin", Bytes(900, 3), ""}};
    PackWanted wanted;
    for (const PackFile& file : files) wanted[file.path] = Want(file.bytes);
    const std::string pack = MakePack(files);
    std::string corrupt = pack;
    corrupt[corrupt.size() - 900 - 5] ^= 1;  // inside b.bin
    const struct {
        std::string name;
        std::string bytes;
        std::string error;
        std::set<std::string> installed;
    } cases[] = {
        {"one byte short", pack.substr(0, pack.size() - 1), "", {"a.bin", "b.bin"}},
        {"corrupted", corrupt, "checksum b.bin", {"a.bin"}},
    };
    for (const auto& c : cases) {
        EmptyGameFolder();
        PackDigests results;
        {
            PackReader reader(wanted, results);
            EXPECT_EQ(ErrorOf([&] { FeedInPieces(reader, c.bytes, 4096); }), c.error) << c.name;
            EXPECT_FALSE(reader.Complete()) << c.name;
        }
        // Destroying the reader removed the half-written ".part" of the file cut off.
        EXPECT_EQ(FilesBelow(GameFolder), c.installed) << c.name;
        EXPECT_EQ(results.size(), c.installed.size()) << c.name;
        for (const std::string& path : c.installed) {
            EXPECT_EQ(results.at(path), wanted.at(path).hash);
        }
    }
}

// A disk that fills up in the middle of a file: the file is neither moved into place nor given
// as a result, and its ".part" goes.
TEST_F(PacksTest, WriteFailureInTheMiddleOfAFile) {
    const std::vector<PackFile> files = {{"a.bin", "small", ""}, {"big.bin", Bytes(300000), ""}};
    PackWanted wanted;
    for (const PackFile& file : files) wanted[file.path] = Want(file.bytes);
    const std::string pack = MakePack(files);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    PackDigests results;
    std::string error;
    {
        PackReader reader(wanted, results);
        error = ErrorOf([&] { FeedInPieces(reader, pack, 65536); });
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, "cannot write big.bin");
    EXPECT_EQ(results, (PackDigests{{"a.bin", wanted.at("a.bin").hash}}));
    EXPECT_EQ(FilesBelow(GameFolder), (std::set<std::string>{"a.bin"}));
}

TEST_F(PacksTest, ClaimsKeepReadersFromWritingOneFileTwice) {
    const std::vector<PackFile> files = {{"x.bin", Bytes(50000, 4), ""}, {"y.bin", "why", ""}};
    PackWanted wanted;
    for (const PackFile& file : files) wanted[file.path] = Want(file.bytes);
    const std::string pack = MakePack(files);
    const size_t middleOfX = pack.size() - 3 - 25000;
    PackClaims claims;

    // A reader cut off in the middle of x.bin gives its place back.
    PackDigests lost;
    {
        PackReader reader(wanted, lost, &claims);
        reader.Feed(pack.data(), middleOfX);
    }
    PackDigests first, second, third;
    PackReader one(wanted, first, &claims);
    one.Feed(pack.data(), middleOfX);
    // While the first writes x.bin, a second reader of the same files leaves it alone.
    PackReader two(wanted, second, &claims);
    two.Feed(pack.data(), pack.size());
    one.Feed(pack.data() + middleOfX, pack.size() - middleOfX);
    EXPECT_TRUE(one.Complete() && two.Complete());
    // A third, like a later attempt at the same pack, finds both delivered.
    PackReader three(wanted, third, &claims);
    three.Feed(pack.data(), pack.size());

    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(first, (PackDigests{{"x.bin", wanted.at("x.bin").hash}}));
    EXPECT_EQ(second, (PackDigests{{"y.bin", wanted.at("y.bin").hash}}));
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(Installed("x.bin"), files[0].bytes);
    EXPECT_EQ(FilesBelow(GameFolder), (std::set<std::string>{"x.bin", "y.bin"}));
}

TEST(PackListTest, ReadsNameAndSizeOfEveryUsableLine) {
    const std::vector<PackInfo> packs = ParsePackList(
        "#ZE-PACKS 1 and more\n"
        "a.zpack\t100\tdigest\n"
        "\n"
        "no tab\n"
        "nothing after the tab\t\n"
        "one tab\t5\n"
        "dir/b.zpack\t5\tdigest\n"
        "c.zpack\t5\tdigest/with/slash\n"
        "crlf.zpack\t7\tdigest\r\n"
        "negative.zpack\t-7\tdigest\n"
        "last.zpack\t 9 bytes\tdigest");
    ASSERT_EQ(packs.size(), 3u);
    EXPECT_EQ(packs[0].name, "a.zpack");
    EXPECT_EQ(packs[0].size, 100);
    EXPECT_EQ(packs[1].name, "crlf.zpack");
    EXPECT_EQ(packs[1].size, 7);
    EXPECT_EQ(packs[2].name, "last.zpack");
    EXPECT_EQ(packs[2].size, 9);

    for (const std::string text : {"", "#ZE-PACKS 2\na\t1\td\n", "#ZE-PACK 1\na\t1\td\n",
                                   "\xEF\xBB\xBF#ZE-PACKS 1\n"}) {
        EXPECT_THROW(ParsePackList(text), std::runtime_error) << text;
    }
    EXPECT_THROW(ParsePackList("#ZE-PACKS 1\na\tbig\td\n"), std::invalid_argument);
}

// A published game served by the local server, which is both the service base and the mirror.
class InstallFromPacksTest : public PacksTest {
protected:
    void SetUp() override {
        PacksTest::SetUp();
        OpenHttp({2000, 1000});
        CreateFolders(folder_ / "site");
        server_.Start();
        mirror_ = ToWide(server_.BaseUrl());
        for (int i = 0; i < 12; ++i) {
            const std::string path = "Data/f" + std::to_string(i) + ".bin";
            test::WriteFile(folder_ / "source" / path, Bytes(i == 5 ? 0 : 1000 + 700 * i, i));
        }
        Publish(20000);
    }
    void TearDown() override {
        server_.Stop();
        OpenHttp();
        PacksTest::TearDown();
    }

    void Publish(int64_t packBytes) {
        publish::PublishOptions options;
        options.source = folder_ / "source";
        options.out = folder_ / "site";
        options.mirrorUrls = {server_.BaseUrl()};
        options.packBytes = packBytes;
        test::SignForDevelopment(options);
        publish::PublishTree(options);
        entries_ = ReadIndex(mirror_, "content-index.txt", ContentIndexMagic, false, nullptr);
    }

    // The packs as published, each with its files in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> Packs() const {
        std::vector<std::pair<std::string, std::vector<std::string>>> packs;
        for (const PackInfo& pack : ParsePackList(test::ReadFile(Served("packs/packs.txt")))) {
            std::vector<std::string> files;
            const std::vector<std::string> lines = ReadLines(Served("packs/" + pack.name));
            for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
                files.push_back(lines[i].substr(0, lines[i].find('\t')));
            }
            packs.emplace_back(pack.name, files);
        }
        return packs;
    }

    Path Served(const std::string& path) const { return folder_ / "site" / "content" / path; }

    std::set<std::string> PacksDone() const {
        const std::vector<std::string> lines = ReadLines(GameFolder / ".packs-done");
        return {lines.begin(), lines.end()};
    }

    // The record matches the index for exactly these paths, and so do the files.
    void ExpectInstalled(const InstallRecord& record, const std::set<std::string>& paths) {
        std::set<std::string> recorded;
        for (const auto& [path, digest] : record) recorded.insert(path);
        EXPECT_EQ(recorded, paths);
        for (const Entry& entry : entries_) {
            if (!paths.count(entry.path)) continue;
            EXPECT_EQ(record.at(entry.path), entry.hash) << entry.path;
            EXPECT_EQ(HashFile(LocalPathOf(entry), Sha256), entry.hash) << entry.path;
        }
        for (const std::string& file : FilesBelow(GameFolder)) {
            EXPECT_TRUE(file == ".launcher-index" || file == ".packs-done" || file.starts_with(".launcher/") ||
                        paths.count(file))
                << file;
        }
    }

    dev::DevServer server_{folder_ / "site"};
    WideString mirror_;
    std::vector<Entry> entries_;
};

TEST_F(InstallFromPacksTest, InstallsEveryFileAndNeverFetchesAFinishedPackAgain) {
    const auto packs = Packs();
    ASSERT_GE(packs.size(), 3u);
    std::set<std::string> all, names;
    for (const Entry& entry : entries_) all.insert(entry.path);
    for (const auto& [name, files] : packs) names.insert(name);

    InstallRecord record;
    InstallFromPacks(entries_, record, {}, {mirror_});

    ExpectInstalled(record, all);
    EXPECT_EQ(InstallRecord(LoadInstallRecord()), record);
    EXPECT_EQ(PacksDone(), names);
    EXPECT_EQ(Progress.phase.load(), ProgressPhase::Downloading);
    EXPECT_TRUE(Progress.fromPacks.load());
    EXPECT_EQ(Progress.doneCount.load(), static_cast<int32_t>(packs.size()));
    EXPECT_EQ(Progress.doneBytes.load(), Progress.totalBytes.load());

    // Files deleted later come one by one: every pack is in ".packs-done".
    for (const Entry& entry : entries_) RemoveFile(LocalPathOf(entry));
    Progress.phase = ProgressPhase::Checking;
    InstallRecord later;
    InstallFromPacks(entries_, later, {}, {mirror_});
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(Progress.phase.load(), ProgressPhase::Checking);
    for (const std::string& name : names) EXPECT_EQ(server_.Hits("/content/packs/" + name), 1);
}

// A run killed half-way leaves the first files of a pack placed: the next one asks for the pack
// from the first file it still needs, and a server that ignores the range costs bytes, not files.
TEST_F(InstallFromPacksTest, ResumesAPackAtTheFileItReached) {
    for (int i = 0; i < 3; ++i) {
        test::WriteFile(folder_ / "source" / "Data" / ("big" + std::to_string(i) + ".bin"), Bytes(8 << 20, 40 + i));
    }
    Publish(64 << 20);
    const auto packs = Packs();
    ASSERT_EQ(packs.size(), 1u);
    const std::string packPath = "/content/packs/" + packs[0].first;
    const int64_t packSize = FileSizeOf(Served("packs/" + packs[0].first));
    std::vector<Entry> left;
    for (const Entry& entry : entries_) {
        if (entry.path != "Data/big0.bin" && entry.path != "Data/big1.bin") left.push_back(entry);
    }
    for (const bool ranges : {true, false}) {
        std::filesystem::remove_all(GameFolder);
        CreateFolders(GameFolder);
        if (!ranges) server_.SetFault(packPath, dev::MakeFault("no-range", "", ""));
        const int64_t sentBefore = server_.BytesSent(packPath);
        InstallRecord record;
        InstallFromPacks(left, record, {}, {mirror_});
        std::set<std::string> paths;
        for (const Entry& entry : left) paths.insert(entry.path);
        ExpectInstalled(record, paths);
        const int64_t sent = server_.BytesSent(packPath) - sentBefore;
        // What was on its way when the reader asked for the rest (socket buffers) is counted too.
        if (ranges) {
            EXPECT_LE(sent, packSize - (8 << 20)) << "the two placed files are skipped";
        } else {
            EXPECT_GE(sent, packSize);
            EXPECT_LE(sent, packSize + (8 << 20));
        }
        EXPECT_EQ(Progress.doneBytes.load(), Progress.totalBytes.load()) << ranges;
    }
}

TEST_F(InstallFromPacksTest, RetriesAPackThreeTimesThenLeavesItsFilesToSingleDownloads) {
    const auto packs = Packs();
    const auto& [name, packFiles] = packs[1];
    const std::string target = "/content/packs/" + name;
    const std::set<std::string> none;
    const std::set<std::string> allButLast(packFiles.begin(), packFiles.end() - 1);
    const std::set<std::string> all(packFiles.begin(), packFiles.end());
    ASSERT_GT(fs::file_size(Served(packFiles.back())), 100u);

    using dev::FaultKind;
    const struct {
        std::string name;
        dev::Fault fault;
        int hits;
        std::set<std::string> installed;  // of the files in the pack
        bool done = false;                // the pack arrived whole
    } cases[] = {
        {"one byte short", {FaultKind::Short, 0, -1}, 3, allButLast},
        {"corrupted last byte", {FaultKind::Corrupt, 1 << 30, -1}, 3, allButLast},
        {"not found", {FaultKind::Status, 404, -1}, 3, none},
        {"server error twice", {FaultKind::Status, 500, 2}, 3, all, true},
        {"stalled once", {FaultKind::Stall, 3000, 1}, 2, all, true},
        {"cut once", {FaultKind::Cut, 100, 1}, 2, all, true},
        // Never read past the size the pack list gives: refused at the head when announced, else
        // where the body passes it, after every file of the pack arrived.
        {"one byte too many", {FaultKind::Long, 0, -1}, 3, none},
        {"1 MiB too many, no length", {FaultKind::Grow, 1 << 20, -1}, 3, all},
    };
    for (const auto& c : cases) {
        EmptyGameFolder();
        server_.ClearFaults();
        server_.SetFault(target, c.fault);
        const int64_t hitsBefore = server_.Hits(target);
        InstallRecord record;
        // A pack that failed is not the run's failure: its files are downloaded one by one next.
        EXPECT_NO_THROW(InstallFromPacks(entries_, record, {}, {mirror_})) << c.name;
        EXPECT_EQ(server_.Hits(target) - hitsBefore, c.hits) << c.name;
        std::set<std::string> expected = c.installed;
        for (const auto& [other, files] : packs) {
            if (other != name) expected.insert(files.begin(), files.end());
        }
        EXPECT_EQ(PacksDone().count(name), c.done ? 1u : 0u) << c.name;
        ExpectInstalled(record, expected);
        EXPECT_EQ(InstallRecord(LoadInstallRecord()), record) << c.name;
    }
}

// A pack with a wrong byte on the only mirror: the service base is asked for it, and the files
// the packs could not bring come one by one, so the install, and a repair, succeed.
TEST_F(InstallFromPacksTest, ABrokenPackOnTheOnlyMirrorFallsBackToTheBase) {
    const auto packs = Packs();
    dev::DevServer base(folder_ / "site");
    base.Start();
    const std::string target = "/content/packs/" + packs[1].first;
    server_.SetFault(target, {dev::FaultKind::Corrupt, 1 << 30, -1});
    std::set<std::string> all;
    for (const Entry& entry : entries_) all.insert(entry.path);
    const UpdateResult first = UpdateRun(ToWide(base.BaseUrl()), {.packThreshold = 1});
    EXPECT_TRUE(first.usedPacks);
    EXPECT_EQ(base.Hits(target), 1);
    ExpectInstalled(LoadInstallRecord(), all);
    EXPECT_EQ(UpdateRun(ToWide(base.BaseUrl()), {.repair = true}).brokenCount, 0);

    // Broken on the base too: the pack's files come one by one, each from wherever it is whole.
    EmptyGameFolder();
    base.SetFault(target, {dev::FaultKind::Corrupt, 1 << 30, -1});
    EXPECT_EQ(UpdateRun(ToWide(base.BaseUrl()), {.packThreshold = 1}).fetchedCount, 1);
    ExpectInstalled(LoadInstallRecord(), all);
    base.Stop();
}

TEST_F(InstallFromPacksTest, StopLeavesNoHalfWrittenFile) {
    // Packs arrive slowly enough to stop the install in the middle of a file.
    server_.SetFault("/content/packs/pack-*", {dev::FaultKind::Slow, 20000, -1});
    const auto halfWritten = [] {
        for (const std::string& file : FilesBelow(GameFolder)) {
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".part") == 0) return true;
        }
        return false;
    };
    InstallRecord record;
    std::string error;
    std::thread run([&] { error = ErrorOf([&] { InstallFromPacks(entries_, record, {}, {mirror_}); }); });
    bool sawHalfWritten = false;
    for (int i = 0; i < 500 && !sawHalfWritten; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sawHalfWritten = halfWritten();
    }
    StopRequested = true;
    run.join();
    StopRequested = false;

    EXPECT_TRUE(sawHalfWritten);
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(halfWritten());
    EXPECT_FALSE(fs::exists(GameFolder / ".packs-done"));
    EXPECT_EQ(Progress.doneBytes.load(), 0);
    // What was complete before the stop is kept and recorded.
    std::set<std::string> recorded;
    for (const auto& [path, digest] : record) recorded.insert(path);
    EXPECT_FALSE(recorded.empty());
    ExpectInstalled(record, recorded);
    EXPECT_EQ(InstallRecord(LoadInstallRecord()), record);
}

TEST_F(InstallFromPacksTest, UnusablePackListInstallsNothing) {
    const struct {
        std::string name;
        std::string list;  // empty: no list at all
    } cases[] = {
        {"no list", ""},
        {"wrong first line", "#ZE-PACKS 2\n"},
        {"size not a number", "#ZE-PACKS 1\n" + Packs()[0].first + "\tlarge\td\n"},
        {"only names with a slash", "#ZE-PACKS 1\npacks/" + Packs()[0].first + "\t1\td\n"},
    };
    for (const auto& c : cases) {
        if (c.list.empty()) {
            fs::remove(Served("packs/packs.txt"));
        } else {
            test::WriteFile(Served("packs/packs.txt"), c.list);
        }
        Progress.phase = ProgressPhase::Checking;
        InstallRecord record;
        InstallFromPacks(entries_, record, {}, {mirror_});
        EXPECT_TRUE(record.empty()) << c.name;
        EXPECT_EQ(Progress.phase.load(), ProgressPhase::Checking) << c.name;
        EXPECT_FALSE(fs::exists(GameFolder / ".packs-done")) << c.name;
    }
}

// A whole first install through UpdateRun: more missing files than the threshold and a mirror,
// so the packs come first and what they do not deliver is fetched one by one.
TEST_F(InstallFromPacksTest, FirstInstallOfAGameThroughPacks) {
    constexpr size_t Threshold = 40;
    fs::remove_all(folder_ / "source");
    for (size_t i = 0; i < Threshold + 20; ++i) {
        const std::string path = "Data/d" + std::to_string(i % 4) + "/f" + std::to_string(i);
        test::WriteFile(folder_ / "source" / path, Bytes(i % 4 == 1 ? 1 + i % 97 : 0, static_cast<uint32_t>(i)));
    }
    test::WriteFile(folder_ / "source" / "Main.exe", "MZ game client");
    Publish(100);
    const auto packs = Packs();
    ASSERT_GE(packs.size(), 3u);

    // The last pack leaves the list, and one file gets a new version the packs do not carry;
    // the served file is replaced, not written through its link to the source.
    std::string list = test::ReadFile(Served("packs/packs.txt"));
    list.erase(list.find(packs.back().first));
    test::WriteFile(Served("packs/packs.txt"), list);
    const std::string changed = packs[0].second[1];
    const std::string newBytes = "a newer version";
    std::string index = test::ReadFile(Served("content-index.txt"));
    const size_t line = index.find("\n" + changed + "\t") + 1;
    index.replace(line, index.find('\n', line) - line,
                  changed + "\t" + std::to_string(newBytes.size()) + "\t" +
                      HashString(newBytes, Sha256));
    test::WriteFile(Served("content-index.txt"), index);
    fs::remove(Served(changed));
    test::WriteFile(Served(changed), newBytes);
    publish::SignRelease(folder_ / "site", test::DevelopmentSigning());
    entries_ = ReadIndex(mirror_, "content-index.txt", ContentIndexMagic, false, nullptr);

    const UpdateResult first = UpdateRun(mirror_, {.packThreshold = Threshold});
    EXPECT_TRUE(first.usedPacks);
    EXPECT_EQ(first.outcome, UpdateOutcome::Fetched);
    EXPECT_EQ(first.fetchedCount, static_cast<int32_t>(packs.back().second.size()) + 1);
    EXPECT_EQ(first.clientHash, HashString("MZ game client", Sha256));
    EXPECT_EQ(server_.Hits("/content/" + changed), 1);
    // A file of bytes of its own: the empty ones share one object.
    const std::string packed = *std::find_if(packs[0].second.begin(), packs[0].second.end(), [&](const std::string& path) {
        return path.starts_with("Data/d1/") && path != changed;
    });
    EXPECT_EQ(server_.Hits("/content/" + packed), 0);
    std::set<std::string> all;
    for (const Entry& entry : entries_) all.insert(entry.path);
    ExpectInstalled(LoadInstallRecord(), all);

    const UpdateResult second = UpdateRun(mirror_, {.packThreshold = Threshold});
    EXPECT_EQ(second.outcome, UpdateOutcome::NothingFetched);
    EXPECT_EQ(second.fetchedCount, 0);
    EXPECT_FALSE(second.usedPacks);
    EXPECT_EQ(server_.Hits("/content/packs/packs.txt"), 1);
}

// An update of more files than the threshold in a folder that holds the rest of the game: the
// changed files come one by one, not the packs, which would bring the whole game again.
TEST_F(InstallFromPacksTest, AnUpdateOfManySmallFilesLeavesThePacksAlone) {
    constexpr size_t Threshold = 10;
    fs::remove_all(folder_ / "source");
    const auto write = [&](size_t i, uint32_t seed) {
        const bool small = i >= 2;
        test::WriteFile(folder_ / "source" / ("Data/f" + std::to_string(i)),
                        Bytes(small ? 300 : 40000, seed));
    };
    for (size_t i = 0; i < Threshold + 10; ++i) write(i, static_cast<uint32_t>(i));
    Publish(100000);
    ASSERT_TRUE(UpdateRun(mirror_, {.packThreshold = Threshold}).usedPacks);

    // More small files than the threshold change; the two large ones, most of the bytes, do not.
    for (size_t i = 2; i < Threshold + 6; ++i) write(i, static_cast<uint32_t>(1000 + i));
    Publish(100000);
    const int64_t sentBefore = server_.BytesSent("");
    const UpdateResult update = UpdateRun(mirror_, {.packThreshold = Threshold});
    EXPECT_FALSE(update.usedPacks);
    EXPECT_EQ(update.fetchedCount, static_cast<int32_t>(Threshold + 4));
    // Less than one of the large files: the changed files and the documents, no pack.
    EXPECT_LT(server_.BytesSent("") - sentBefore, 40000);
    std::set<std::string> all;
    for (const Entry& entry : entries_) all.insert(entry.path);
    ExpectInstalled(LoadInstallRecord(), all);
}

}  // namespace
}  // namespace launcher
