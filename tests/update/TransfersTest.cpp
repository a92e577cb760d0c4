// Transfers that resume, fail over and keep to a cap, against real servers on loopback that count
// the bytes they send.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/Http.h"
#include "services/Errors.h"
#include "services/Hashing.h"
#include "support/ContentServer.h"
#include "support/RawServer.h"
#include "update/Fetch.h"
#include "support/FetchSupport.h"
#include "update/InstallRecord.h"
#include "update/UpdateRun.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ContentServer;

constexpr int64_t BigSize = 3 << 20;
constexpr int64_t CutAt = 2 << 20;
const std::string BigPath = "/content/Data/big.bin";

using test::EntryOf;
using test::FetchError;

// A first attempt cut after 2 MiB of 3 leaves its part; the next attempt asks for the rest.
TEST(ResumeTest, AKeptPartIsFinishedWithTheRest) {
    const std::string bytes = Bytes(BigSize, 7);
    const std::string changed = Bytes(BigSize, 8);
    const struct {
        const char* name;
        const char* secondFault;  // on the second attempt
        bool fileChanged;         // the server's file changed between the attempts
        std::string error;
        int64_t secondSent;       // bytes the server sent for the second attempt; -1: the rest
    } cases[] = {
        {"the rest", "", false, "(no error)", -1},
        {"a server that ignores the range", "no-range", false, "(no error)", BigSize},
        // The validator makes it start over; the index's digest still refuses the other file.
        {"a file changed on the server", "", true, "checksum Data/big.bin", BigSize},
    };
    for (const auto& c : cases) {
        ContentServer content({{"Data/big.bin", bytes}});
        const Entry entry = EntryOf("Data/big.bin", bytes);
        const Path part = content.GameFile("Data/big.bin.part");
        dev::DevServer& server = content.server();
        server.SetFault(BigPath, dev::MakeFault("cut", std::to_string(CutAt), "1"));
        Progress.doneBytes = 0;
        EXPECT_NE(FetchError(entry, content.Base()), "(no error)") << c.name;
        const int64_t kept = FileSizeOf(part);
        EXPECT_GE(kept, ResumeThreshold) << c.name;
        EXPECT_LE(kept, CutAt) << c.name;
        EXPECT_EQ(Progress.doneBytes.load(), 0) << c.name;

        if (*c.secondFault) server.SetFault(BigPath, dev::MakeFault(c.secondFault, "", ""));
        if (c.fileChanged) test::WriteFile(content.published() / "content" / "Data" / "big.bin", changed);
        const int64_t sentBefore = server.BytesSent(BigPath);
        EXPECT_EQ(FetchError(entry, content.Base()), c.error) << c.name;
        EXPECT_EQ(server.BytesSent(BigPath) - sentBefore, c.secondSent < 0 ? BigSize - kept : c.secondSent)
            << c.name;
        EXPECT_EQ(server.LastRequest(BigPath)->headers.count("range"), 1u) << c.name;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << c.name;
        if (c.error == "(no error)") {
            EXPECT_TRUE(test::ReadFile(content.GameFile("Data/big.bin")) == bytes) << c.name;
            EXPECT_EQ(Progress.doneBytes.load(), BigSize) << c.name;
        } else {
            EXPECT_FALSE(PathExists(content.GameFile("Data/big.bin"))) << c.name;
            EXPECT_EQ(FetchError(EntryOf("Data/big.bin", changed), content.Base()), "(no error)") << c.name;
        }
    }
}

// A stop keeps what arrived, and a part that is not a start of the listed file is never used:
// another digest's part, or one without its note, is fetched again whole.
TEST(ResumeTest, AStopKeepsThePartAndAStrangePartIsNotTrusted) {
    const std::string bytes = Bytes(BigSize, 9);
    ContentServer content({{"Data/big.bin", bytes}});
    const Entry entry = EntryOf("Data/big.bin", bytes);
    const Path part = content.GameFile("Data/big.bin.part");
    content.server().SetFault(BigPath, dev::MakeFault("slow", std::to_string(4 << 20), "1"));
    std::thread stopper([&] {
        while (FileSizeOf(part) < (3 << 19)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        StopRequested = true;
    });
    EXPECT_THROW(Fetch(entry, {content.Base()}), Cancelled);
    stopper.join();
    StopRequested = false;
    const int64_t kept = FileSizeOf(part);
    EXPECT_GE(kept, 3 << 19);
    int64_t sentBefore = content.server().BytesSent(BigPath);
    EXPECT_EQ(FetchError(entry, content.Base()), "(no error)");
    // The stopped answer's last piece may still be counted by the server meanwhile.
    const int64_t sent = content.server().BytesSent(BigPath) - sentBefore;
    EXPECT_GE(sent, BigSize - kept);
    EXPECT_LE(sent, BigSize - kept + (256 << 10));

    // Planted parts: bytes of another file under the right note's name, and a part with no note.
    for (const bool withNote : {true, false}) {
        RemoveFile(content.GameFile("Data/big.bin"));
        test::WriteFile(part, std::string(2 << 20, 'x'));
        if (withNote) {
            test::WriteFile(content.GameFile("Data/big.bin.part.tmp"),
                            "#ZE-PART 1\n" + HashString("other", Sha256) + "\n" +
                                content.server().BaseUrl() + "\n\"x\"\n\n");
        }
        sentBefore = content.server().BytesSent(BigPath);
        EXPECT_EQ(FetchError(entry, content.Base()), "(no error)") << withNote;
        EXPECT_EQ(content.server().BytesSent(BigPath) - sentBefore, BigSize) << withNote;
        EXPECT_TRUE(test::ReadFile(content.GameFile("Data/big.bin")) == bytes) << withNote;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << withNote;
    }
}

// A resume note beside a part that is not a plain file of the game's own: the part is never
// written through (the outside file it leads to stays as it was), and the file starts over.
TEST(ResumeTest, APlantedPartIsReplacedNotWrittenThrough) {
    const std::string bytes = Bytes(BigSize, 4);
    // The outside file holds a true start of the download, so that only the check of what the
    // part is, not its digest, can refuse it.
    const std::string outsideBytes = bytes.substr(0, 2 << 20);
    const struct {
        const char* name;
        bool rootOnly;
        std::function<void(const Path& part, const Path& outside)> plant;
    } cases[] = {
        {"a hard link to a file outside", false,
         [](const Path& part, const Path& outside) { std::filesystem::create_hard_link(outside, part); }},
        {"a link to a file outside", false,
         [](const Path& part, const Path& outside) { std::filesystem::create_symlink(outside, part); }},
        {"a FIFO", false, [](const Path& part, const Path&) { ASSERT_EQ(::mkfifo(part.c_str(), 0644), 0); }},
        {"a file of another user", true,
         [](const Path& part, const Path&) {
             test::WriteFile(part, std::string(2 << 20, 'x'));
             ASSERT_EQ(::chown(part.c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        if (c.rootOnly && ::geteuid() != 0) continue;
        ContentServer content({{"Data/big.bin", bytes}});
        test::TempFolder home;
        const Path outside = home.path() / ".bashrc";
        test::WriteFile(outside, outsideBytes);
        const Entry entry = EntryOf("Data/big.bin", bytes);
        std::filesystem::create_directories(content.GameFile("Data"));
        c.plant(content.GameFile("Data/big.bin.part"), outside);
        test::WriteFile(content.GameFile("Data/big.bin.part.tmp"),
                        "#ZE-PART 1\n" + entry.hash + "\n" + content.server().BaseUrl() + "\n\n\n");
        const int64_t sentBefore = content.server().BytesSent(BigPath);
        EXPECT_EQ(FetchError(entry, content.Base()), "(no error)") << c.name;
        EXPECT_EQ(content.server().BytesSent(BigPath) - sentBefore, BigSize) << c.name;
        EXPECT_TRUE(test::ReadFile(outside) == outsideBytes) << c.name;
        EXPECT_TRUE(test::ReadFile(content.GameFile("Data/big.bin")) == bytes) << c.name;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << c.name;
    }
}

// A server that answers the resumed request with 416 cannot finish the part: it is dropped and
// the file fetched whole, in the same attempt.
TEST(ResumeTest, ARefusedRangeStartsTheFileOver) {
    const std::string bytes = Bytes(BigSize, 6);
    ContentServer content({{"Data/big.bin", bytes}});
    const Entry entry = EntryOf("Data/big.bin", bytes);
    dev::DevServer& server = content.server();
    server.SetFault(BigPath, dev::MakeFault("cut", std::to_string(CutAt), "1"));
    EXPECT_NE(FetchError(entry, content.Base()), "(no error)");
    ASSERT_GE(FileSizeOf(content.GameFile("Data/big.bin.part")), ResumeThreshold);

    server.SetFault(BigPath, dev::MakeFault("refuse-range", "", ""));
    Progress.doneBytes = 0;
    const int64_t sentBefore = server.BytesSent(BigPath);
    EXPECT_EQ(FetchError(entry, content.Base()), "(no error)");
    EXPECT_EQ(server.BytesSent(BigPath) - sentBefore, BigSize);
    EXPECT_EQ(server.LastRequest(BigPath)->headers.count("range"), 0u);
    EXPECT_TRUE(test::ReadFile(content.GameFile("Data/big.bin")) == bytes);
    EXPECT_EQ(Progress.doneBytes.load(), BigSize);
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
}

// A server that answers the resumed request with a part of a length no file of the listed size
// can have: the part is dropped at its head and the file fetched whole from the same server, in
// the same attempt, so no later run is stuck with the part either.
TEST(ResumeTest, APartOfAnImpossibleLengthIsDropped) {
    const std::string bytes = Bytes(BigSize, 5);
    const std::string size = std::to_string(BigSize);
    const struct {
        const char* name;
        std::function<std::string(int64_t from)> answer;  // to "Range: bytes=FROM-"
    } cases[] = {
        {"a length of 2^63 - 1",
         [&](int64_t from) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(BigSize - 1) + "/" + size + "\r\nContent-Length: 9223372036854775807\r\n\r\n" +
                    bytes.substr(static_cast<size_t>(from));
         }},
        {"a length past any number",
         [&](int64_t from) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(BigSize - 1) + "/" + size + "\r\nContent-Length: 99999999999999999999\r\n\r\n";
         }},
        {"another whole size",
         [&](int64_t from) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(BigSize - 1) + "/9223372036854775807\r\nContent-Length: " +
                    std::to_string(BigSize - from) + "\r\n\r\n" + bytes.substr(static_cast<size_t>(from));
         }},
        {"the whole file's length for the rest",
         [&](int64_t from) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(BigSize - 1) + "/" + size + "\r\nContent-Length: " + size + "\r\n\r\n" +
                    bytes.substr(static_cast<size_t>(from));
         }},
    };
    for (const auto& c : cases) {
        ContentServer content({{"Data/big.bin", bytes}});
        const Entry entry = EntryOf("Data/big.bin", bytes);
        content.server().SetFault(BigPath, dev::MakeFault("cut", std::to_string(CutAt), "1"));
        EXPECT_NE(FetchError(entry, content.Base()), "(no error)") << c.name;
        ASSERT_GE(FileSizeOf(content.GameFile("Data/big.bin.part")), ResumeThreshold) << c.name;

        std::atomic<int> ranged = 0, whole = 0;  // counted on the server's thread
        test::RawServer hostile([&](const std::string& head) {
            const size_t range = head.find("\r\nRange: bytes=");
            if (range == std::string::npos) {
                ++whole;
                return "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n" + bytes;
            }
            ++ranged;
            return c.answer(std::stoll(head.substr(range + 16)));
        });
        EXPECT_EQ(FetchError(entry, ToWide(hostile.BaseUrl())), "(no error)") << c.name;
        EXPECT_EQ(ranged, 1) << c.name;
        EXPECT_EQ(whole, 1) << c.name;
        EXPECT_TRUE(test::ReadFile(content.GameFile("Data/big.bin")) == bytes) << c.name;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << c.name;
    }
}

std::map<std::string, std::string> ManyFiles(int count, size_t size) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < count; ++i) files["Data/f" + std::to_string(i)] = Bytes(size, i);
    return files;
}

int64_t HitsOn(dev::DevServer& server, const std::map<std::string, std::string>& files) {
    int64_t hits = 0;
    for (const auto& [path, bytes] : files) hits += server.Hits("/content/" + path);
    return hits;
}

// A mirror that never answers, or one that fails every request, costs each worker one attempt
// and a probe now and then, never an attempt per file: the next mirror takes the files, and the
// service base comes last.
TEST(FailoverTest, ABadMirrorHandsItsFilesToTheNextSource) {
    const auto files = ManyFiles(120, 2000);
    const struct {
        const char* name;
        const char* fault;
        const char* value;
        bool secondMirrorFails;
    } cases[] = {
        {"a mirror that stalls", "stall", "0", false},
        {"a mirror that fails", "status", "503", false},
        {"every mirror fails", "status", "500", true},
    };
    for (const auto& c : cases) {
        ContentServer content(files);
        content.AddMirror();
        content.AddMirror();
        content.mirror(0).SetFault("/content/Data/*", dev::MakeFault(c.fault, c.value, ""));
        if (c.secondMirrorFails) content.mirror(1).SetFault("/content/Data/*", dev::MakeFault("status", "500", ""));
        const UpdateResult result = UpdateRun(content.Base(), {});
        EXPECT_EQ(result.fetchedCount, 120) << c.name;
        EXPECT_TRUE(content.WrongFiles().empty()) << c.name;
        const int64_t bad = HitsOn(content.mirror(0), files);
        EXPECT_GE(bad, 1) << c.name;
        EXPECT_LT(bad, 60) << c.name;
        const int64_t second = HitsOn(content.mirror(1), files);
        const int64_t base = HitsOn(content.server(), files);
        if (c.secondMirrorFails) {
            EXPECT_LT(second, 60) << c.name;
            EXPECT_GE(base, 60) << c.name;
        } else {
            EXPECT_GE(second, 100) << c.name;
        }
    }
}

// A mirror that trickles loses its transfers to the next source within a few seconds, whether
// it holds one large file or many, though it never stands still: below the floor, and just above
// it, where the file could not end by its deadline. The bytes it sent are a few seconds' worth.
// A lone source that trickles has nowhere to hand its transfers to, and finishes them.
TEST(FailoverTest, ATricklingMirrorLosesItsTransfers) {
    const struct {
        const char* name;
        int64_t trickle;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"one large file, below the floor", 1500, {{"Data/big.bin", Bytes(8 << 20, 1)}}},
        {"one large file, just above the floor", 4600, {{"Data/big.bin", Bytes(8 << 20, 1)}}},
        {"many files, just above the floor", 4600, ManyFiles(24, 256 << 10)},
    };
    for (const auto& c : cases) {
        ContentServer content(c.files);
        content.AddMirror();
        content.mirror(0).SetFault("/content/Data/*", dev::MakeFault("slow", std::to_string(c.trickle), ""));
        const UpdateResult result = UpdateRun(content.Base(), {});
        EXPECT_EQ(result.fetchedCount, static_cast<int>(c.files.size())) << c.name;
        EXPECT_TRUE(content.WrongFiles().empty()) << c.name;
        EXPECT_GE(HitsOn(content.server(), c.files), 1) << c.name;
        // Each transfer the mirror began is judged after five seconds; a few more for the probes
        // after its rests. Without the judgement the mirror would send until the run ended.
        EXPECT_LT(content.mirror(0).BytesSent(), 24 * c.trickle * 10) << c.name;
    }
    const std::map<std::string, std::string> small = {{"Data/small.bin", Bytes(32 << 10, 2)}};
    ContentServer lone(small);
    lone.server().SetFault("/content/Data/*", dev::MakeFault("slow", "4600", ""));
    const UpdateResult result = UpdateRun(lone.Base(), {});
    EXPECT_EQ(result.fetchedCount, 1);
    EXPECT_TRUE(lone.WrongFiles().empty());
    EXPECT_EQ(HitsOn(lone.server(), small), 1);
}

// One cap holds for every worker together: the run cannot be faster than the cap allows.
TEST(RateCapTest, EveryWorkerTogetherKeepsToTheCap) {
    const auto files = ManyFiles(48, 64 << 10);  // 3 MiB on 24 workers
    ContentServer content(files);
    constexpr uint64_t Cap = 1 << 20;
    const auto start = std::chrono::steady_clock::now();
    const UpdateResult result = UpdateRun(content.Base(), {.maxBytesPerSecond = Cap});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.fetchedCount, 48);
    EXPECT_TRUE(content.WrongFiles().empty());
    // 3 MiB at 1 MiB/s, less the burst a quiet start lends.
    EXPECT_GE(seconds, 2.7);
}

}  // namespace
}  // namespace launcher
