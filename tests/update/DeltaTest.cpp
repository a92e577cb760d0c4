// Patching by chunks end to end: ze-publish's library cuts and stores the versions, a real loopback
// server serves them, and the update run patches a real game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/Text.h"
#include "support/ChildProcess.h"
#include "support/ContentServer.h"
#include "update/ChunkIndex.h"
#include "update/Delta.h"
#include "update/InstallRecord.h"
#include "update/Progress.h"
#include "update/UpdateRun.h"
#include "ze-publish/Publish.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ReadFile;
using Files = std::map<std::string, std::string>;

// Small chunks, so that files of a few MiB have a few hundred of them.
constexpr ChunkSizes TestSizes{4096, 16384, 65536};
constexpr size_t FileSize = 3 << 20;
const std::string Archive = "Data/archive.pak";

// The sizes of the lists per file, small for the same reason.
constexpr publish::FileChunkOptions TestLists{true, {4096, 16384, 65536}, {1024, 4096, 16384}};

// A game published with chunks into one OUT folder, version after version, served on loopback.
class ChunkedGame {
public:
    // With `mirror`, a second server on the same tree is named as the mirror. Without `lists`, only
    // the chunk index is published, as publishers before the lists per file did.
    explicit ChunkedGame(const std::map<std::string, std::string>& files, bool chunks = true, bool mirror = false,
                         bool lists = false)
        : source_(folder_ / "source"), published_(folder_ / "published"), game_(folder_ / "game"), lists_(lists) {
        std::filesystem::create_directories(game_);
        savedGameFolder_ = GameFolder;
        GameFolder = game_;
        if (mirror) {
            std::filesystem::create_directories(published_);
            mirror_ = std::make_unique<dev::DevServer>(published_);
            mirror_->Start();
        }
        Publish(files, chunks);
        server_.Start();
    }
    ~ChunkedGame() {
        server_.Stop();
        if (mirror_) mirror_->Stop();
        GameFolder = savedGameFolder_;
    }

    publish::PublishSummary Publish(const std::map<std::string, std::string>& files, bool chunks = true) {
        std::filesystem::remove_all(source_);
        for (const auto& [path, bytes] : files) test::WriteFile(source_ / path, bytes);
        publish::PublishOptions options;
        options.source = source_;
        options.out = published_;
        options.chunks = chunks;
        options.chunkSizes = TestSizes;
        options.fileChunks = TestLists;
        options.fileChunks.write = lists_;
        test::SignForDevelopment(options);
        if (mirror_) options.mirrorUrls = {mirror_->BaseUrl() + "/"};
        return publish::PublishTree(options);
    }

    // Runs an update and gives the body bytes the server sent for chunks and whole files: all it
    // sent less the documents every run reads.
    // With `planned`, the bytes the run said it would download are written there.
    int64_t Update(UpdateResult& result, bool repair = false, int64_t* planned = nullptr) {
        const auto files = [this] {
            int64_t sent = server_.BytesSent();
            for (const char* name : {"root/2.txt", "timestamp.txt", "release.txt", "content-index.txt",
                                     "chunks/chunks.txt", "chunks/lists.zst", "chunks/lists2.zst", "windows-index.txt"}) {
                sent -= server_.BytesSent("/content/" + std::string(name));
            }
            return sent;
        };
        const int64_t before = files();
        UpdateOptions options{.repair = repair};
        if (planned) options.planned = [planned](int64_t bytes, int32_t) { *planned = bytes; };
        result = UpdateRun(ToWide(server_.BaseUrl()), options);
        return files() - before;
    }

    ChunkIndex PublishedChunks() const {
        const std::string text = ReadFile(published_ / "content/chunks/chunks.txt");
        ChunkIndexParser parser;
        parser.Feed(text.data(), text.size());
        return parser.Finish();
    }

    std::string GameFile(const std::string& path) const { return ReadFile(game_ / path); }
    const Path& game() const { return game_; }
    const Path& published() const { return published_; }
    dev::DevServer& server() { return server_; }
    dev::DevServer& mirror() { return *mirror_; }

private:
    test::TempFolder folder_;
    Path source_, published_, game_, savedGameFolder_;
    bool lists_;
    dev::DevServer server_{published_};
    std::unique_ptr<dev::DevServer> mirror_;
};

std::string Edited(std::string bytes, size_t at, size_t erase, const std::string& insert) {
    return bytes.replace(at, erase, insert);
}

// The paths of the archive's chunks that `after` lists and `before` does not.
std::set<std::string> NewChunkPaths(const ChunkIndex& before, const ChunkIndex& after) {
    std::set<std::string> held, fresh;
    for (const Chunk& chunk : before.files.at(Archive).chunks) held.insert(chunk.sha256);
    for (const Chunk& chunk : after.files.at(Archive).chunks) {
        if (!held.count(chunk.sha256)) fresh.insert(ChunkStorePath(chunk.sha256));
    }
    return fresh;
}

// Installs what the game serves, then publishes `next` as the archive: the paths of the chunks
// that only `next` has.
std::set<std::string> InstallThenPublish(ChunkedGame& game, const std::string& next) {
    UpdateResult result;
    game.Update(result);
    const ChunkIndex first = game.PublishedChunks();
    game.Publish(Files{{Archive, next}});
    return NewChunkPaths(first, game.PublishedChunks());
}

// Faults for every chunk leave the chunk index alone: an exact fault wins over a prefix, and a
// stall of 1 ms changes nothing.
void FaultEveryChunk(dev::DevServer& server, const dev::Fault& fault) {
    server.SetFault("/content/chunks/*", fault);
    server.SetFault(std::string(ChunkIndexPath), {.kind = dev::FaultKind::Stall, .value = 1});
}

class DeltaTest : public testing::Test {
protected:
    void TearDown() override { StopRequested = false; }
};

int64_t PackHits(ChunkedGame& game);

// Each edit of a 3 MiB archive, patched by the chunk index and by the file's own list (random
// bytes, which the publisher cuts into chunks of a few KiB for a file this size, each place asked
// for as ranges of one request): the patched file is the new version, the launcher's temporary
// files are gone, and the server sent about the changed bytes, never the archive.
TEST_F(DeltaTest, PatchesEachKindOfEditWithTheChangedBytesOnly) {
    const std::string old = Bytes(FileSize, 1);
    const std::string block = Bytes(65536, 2);
    struct Case {
        const char* name;
        std::string next;
        int64_t changed;  // bytes of the new version that the old one lacks
    };
    const Case cases[] = {
        {"insert at the start", block + old, 65536},
        {"overwrite in the middle", Edited(old, FileSize / 2, 65536, block), 65536},
        {"append", old + block, 65536},
        {"truncate", old.substr(0, 2 << 20), 0},
        {"wholly new", Bytes(FileSize, 3), FileSize},
    };
    for (const bool lists : {false, true}) {
    // Besides the changed bytes: a chunk on each side of them, and the zstd frame of each chunk;
    // by lists, chunks of at most 8 KiB and the list's few bytes a chunk.
    const int64_t slack = lists ? 2 * 8192 + 4096 : 2 * TestSizes.max + 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (lists ? ", by lists" : ", by the index"));
        ChunkedGame game(Files{{Archive, old}, {"Main.exe", "client"}}, true, false, lists);
        UpdateResult result;
        game.Update(result);
        ASSERT_EQ(game.GameFile(Archive), old);

        game.Publish(Files{{Archive, c.next}, {"Main.exe", "client"}});
        const int64_t sent = game.Update(result);
        EXPECT_EQ(game.GameFile(Archive), c.next);
        EXPECT_EQ(result.fetchedCount, 1);
        EXPECT_LE(sent, c.changed + slack + c.changed / 64 + (lists ? FileSize / 128 : 0));
        if (lists) {
            // One place, so one request of ranges, or none for a truncated file.
            EXPECT_LE(PackHits(game), 1);
        } else {
            EXPECT_EQ(Progress.fetchedBytes.load(), sent);
            EXPECT_EQ(result.savedBytes, std::max<int64_t>(static_cast<int64_t>(c.next.size()) - sent, 0));
        }
        EXPECT_EQ(LoadInstallRecord().at(Archive), HashString(c.next, Sha256));
        EXPECT_FALSE(std::filesystem::exists(game.game() / (Archive + ".delta.part")));
        EXPECT_TRUE(!std::filesystem::exists(game.game() / ".launcher/chunks") ||
                    std::filesystem::is_empty(game.game() / ".launcher/chunks"));
    }
    }
}

// Text-like bytes, which zstd shrinks to about a third: words of a small vocabulary.
std::string Words(size_t size, unsigned seed) {
    static const char* const Vocabulary[] = {"sword ", "shield ", "potion ", "dragon ", "castle ", "quest ",
                                             "gold ", "level ", "north ", "spell ", "armour ", "river "};
    std::string out;
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1103515245u + 12345;
        out += Vocabulary[(state >> 16) % 12];
    }
    out.resize(size);
    return out;
}

// The number of requests for every pack of the published tree.
int64_t PackHits(ChunkedGame& game) {
    int64_t hits = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(game.published() / "content/chunks/packs")) {
        if (file.is_regular_file()) {
            hits += game.server().Hits("/" + file.path().lexically_relative(game.published()).generic_string());
        }
    }
    return hits;
}

// Each edit of a compressible archive patched from its own chunk list: scattered edits come as one
// request of many ranges; a server that refuses several ranges (416) or answers them with the
// whole file is asked one range at a time, neighbours together, and the file is still patched.
TEST_F(DeltaTest, PatchesFromTheFilesOwnListInBatchesOfRanges) {
    const std::string old = Words(FileSize, 1);
    std::string scattered = old;
    int edits = 0;
    for (size_t at = 100000; at + 64 < FileSize; at += 150000, ++edits) scattered.replace(at, 16, "0123456789abcdef");
    struct Edit {
        const char* name;
        std::string next;
        int spans;  // separate places the new version differs
    };
    const Edit changes[] = {
        {"insert at the start", Words(65536, 2) + old, 1},
        {"scattered overwrites", scattered, edits},
        {"truncate", old.substr(0, 2 << 20), 1},
    };
    struct Server {
        const char* name;
        std::optional<dev::Fault> fault;
    };
    const Server servers[] = {
        {"multipart", std::nullopt},
        {"one range, 416 to several", dev::Fault{.kind = dev::FaultKind::OneRange, .value = 416}},
        {"one range, the whole file for several", dev::Fault{.kind = dev::FaultKind::OneRange, .value = 0}},
    };
    for (const Edit& change : changes) {
        for (const Server& server : servers) {
            SCOPED_TRACE(std::string(change.name) + ", " + server.name);
            ChunkedGame game(Files{{Archive, old}}, true, false, true);
            UpdateResult result;
            game.Update(result);
            game.Publish(Files{{Archive, change.next}});
            if (server.fault) game.server().SetFault("/content/chunks/packs/*", *server.fault);
            int64_t planned = -1;
            const int64_t sent = game.Update(result, false, &planned);
            EXPECT_EQ(game.GameFile(Archive), change.next);
            EXPECT_EQ(result.fetchedCount, 1);
            // Said before the first chunk: the chunks the old file lacks, as the list tells.
            EXPECT_GT(planned, 0);
            EXPECT_LE(planned, change.spans * 2 * 16384 + 16384);
            EXPECT_GT(result.savedBytes, static_cast<int64_t>(change.next.size()) / 2);
            EXPECT_EQ(LoadInstallRecord().at(Archive), HashString(change.next, Sha256));
            EXPECT_FALSE(std::filesystem::exists(game.game() / (Archive + ".delta.part")));
            // Each place costs a chunk or two of at most 16 KiB; the list costs a few bytes a chunk.
            // A server that sends the whole file until the launcher hangs up costs what it sent.
            if (server.fault && server.fault->value == 0) continue;
            EXPECT_LE(sent, change.spans * 2 * 16384 + 16384);
            if (!server.fault) {
                EXPECT_EQ(PackHits(game), (change.spans + int64_t{RangesPerRequest} - 1) / int64_t{RangesPerRequest});
            }
        }
    }
}

// A hostile server answers every request for ranges of a pack with a part that is not one of
// them: a part of 2^63 bytes, one far outside, one single part from the largest offset. Each such
// request fails alone, the patch falls back, and the update ends with the new file.
TEST_F(DeltaTest, AHostileAnswerOfRangesFailsOnlyItsRequest) {
    const std::string old = Words(FileSize, 1);
    std::string next = old;
    for (size_t at = 100000; at + 64 < FileSize; at += 300000) next.replace(at, 16, "0123456789abcdef");
    const struct {
        const char* name;
        const char* multipart;  // a part's Content-Range; none: one part as `oneRange` says
        const char* oneRange;
    } cases[] = {
        {"a part of 2^63 bytes", "bytes 0-9223372036854775807/*", ""},
        {"a part outside the ranges", "bytes 900000000-900000009/*", ""},
        {"one part from the largest offset", nullptr, "bytes 9223372036854775800-9223372036854775807/*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedGame game(Files{{Archive, old}}, true, false, true);
        UpdateResult result;
        game.Update(result);
        game.Publish(Files{{Archive, next}});
        dev::Response answer;
        answer.status = 206;
        if (c.multipart) {
            answer.contentType = "multipart/byteranges; boundary=B";
            answer.body = "--B\r\nContent-Range: " + std::string(c.multipart) + "\r\n\r\n" +
                          std::string(4096, 'p') + "\r\n--B--\r\n";
        } else {
            answer.headers["Content-Range"] = c.oneRange;
            answer.body = std::string(4096, 'p');
        }
        int packs = 0;
        for (const auto& file : std::filesystem::recursive_directory_iterator(game.published() / "content/chunks/packs")) {
            if (!file.is_regular_file()) continue;
            game.server().SetAnswer("/" + file.path().lexically_relative(game.published()).generic_string(), answer);
            ++packs;
        }
        ASSERT_GT(packs, 0);
        game.Update(result);
        EXPECT_EQ(game.GameFile(Archive), next);
        EXPECT_EQ(result.fetchedCount, 1);
        EXPECT_EQ(LoadInstallRecord().at(Archive), HashString(next, Sha256));
        // The first install, then the fallback.
        EXPECT_EQ(game.server().Hits("/content/" + Archive), 2);
        EXPECT_FALSE(std::filesystem::exists(game.game() / (Archive + ".delta.part")));
    }
}

// A pack whose frames are not where the list says: every chunk fails its digest, and after the
// attempts by chunks the file is downloaded whole, as the content index lists it.
TEST_F(DeltaTest, AListThatLiesAboutItsSpansEndsInTheWholeFile) {
    const std::string old = Words(FileSize, 1);
    const std::string next = Edited(old, FileSize / 2, 20000, Words(20000, 3));
    ChunkedGame game(Files{{Archive, old}}, true, false, true);
    UpdateResult result;
    game.Update(result);
    game.Publish(Files{{Archive, next}});
    for (const auto& file : std::filesystem::recursive_directory_iterator(game.published() / "content/chunks/packs")) {
        if (!file.is_regular_file()) continue;
        const std::string pack = ReadFile(file.path());
        test::WriteFile(file.path(), pack.substr(1000) + pack.substr(0, 1000));
    }
    game.Update(result);
    EXPECT_EQ(game.GameFile(Archive), next);
    EXPECT_EQ(result.savedBytes, 0);
    EXPECT_EQ(LoadInstallRecord().at(Archive), HashString(next, Sha256));
    EXPECT_FALSE(std::filesystem::exists(game.game() / (Archive + ".delta.part")));
    // The changes the failed attempts announced went back out: the whole file's download showed
    // as files, not as a step of changes stuck where the attempts gave up.
    EXPECT_LE(Progress.changeBytes.load(), Progress.fetchedBytes.load());
    // And the run's plan, which counted the patch's changes, grew to the whole file.
    EXPECT_GE(Progress.plannedBytes.load(), static_cast<int64_t>(next.size()));
}

// Launchers that read only lists.zst patch from the first form of the lists, which every
// publication keeps beside the compact one; so does a launcher that cannot have lists2.zst.
TEST_F(DeltaTest, TheFirstFormOfTheListsStillServes) {
    const std::string old = Bytes(FileSize, 1);
    const std::string next = Edited(old, FileSize / 2, 65536, Bytes(65536, 2));
    ChunkedGame game(Files{{Archive, old}}, true, false, true);
    UpdateResult result;
    game.Update(result);
    game.Publish(Files{{Archive, next}});
    const std::vector<ChunkListRef> first =
        ReadChunkLists(ReadFile(game.published() / "content/chunks/lists.zst"));
    const std::vector<ChunkListRef> compact =
        ReadChunkLists(ReadFile(game.published() / "content/chunks/lists2.zst"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(compact.size(), 1u);
    EXPECT_LT(compact[0].size, first[0].size);
    game.server().SetFault(std::string(CompactChunkListsPath), dev::MakeFault("status", "404", ""));
    game.Update(result);
    EXPECT_EQ(game.GameFile(Archive), next);
    EXPECT_GT(result.savedBytes, static_cast<int64_t>(FileSize) / 2);
    EXPECT_EQ(game.server().Hits(ChunkListPath(first[0].sha256)), 1);
    EXPECT_EQ(game.server().Hits(ChunkListPath(compact[0].sha256)), 0);
}

TEST_F(DeltaTest, AnIdenticalVersionFetchesNothing) {
    const std::string old = Bytes(FileSize, 1);
    ChunkedGame game(Files{{Archive, old}});
    UpdateResult result;
    game.Update(result);
    game.Publish(Files{{Archive, old}, {"Readme.txt", "new"}});
    EXPECT_EQ(game.Update(result), 3);
    EXPECT_EQ(result.fetchedCount, 1);
    EXPECT_EQ(game.server().Hits("/content/" + Archive), 1);
}

// A chunk that arrives damaged fails the attempt; the next attempt takes the chunks the first one
// kept and fetches only the damaged one again.
TEST_F(DeltaTest, RefusesADamagedChunkAndRetriesOnlyIt) {
    const std::string old = Bytes(FileSize, 1);
    const std::string next = Edited(Bytes(256 << 10, 4) + old, FileSize / 2, 200000, Bytes(200000, 5));
    ChunkedGame game(Files{{Archive, old}});
    const std::set<std::string> fresh = InstallThenPublish(game, next);
    ASSERT_GT(fresh.size(), 4u);
    UpdateResult result;
    FaultEveryChunk(game.server(), {.kind = dev::FaultKind::Corrupt, .value = 10, .times = 1});

    game.Update(result);
    EXPECT_EQ(game.GameFile(Archive), next);
    int64_t hits = 0;
    for (const std::string& path : fresh) hits += game.server().Hits(path);
    EXPECT_EQ(hits, static_cast<int64_t>(fresh.size()) + 1);
    EXPECT_EQ(game.server().Hits("/content/" + Archive), 1);
}

// A stop keeps the chunks that arrived; the next run fetches only the others.
TEST_F(DeltaTest, AStoppedPatchResumesWithTheChunksItKept) {
    const std::string old = Bytes(FileSize, 1);
    const std::string next = Edited(Bytes(300000, 4) + old, FileSize / 2, 100000, Bytes(100000, 5));
    ChunkedGame game(Files{{Archive, old}});
    const std::set<std::string> fresh = InstallThenPublish(game, next);
    ASSERT_GT(fresh.size(), 4u);
    UpdateResult result;
    const std::string held = *fresh.begin();
    game.server().SetFault(held, {.kind = dev::FaultKind::Stall, .value = 0});

    std::thread run([&] { EXPECT_THROW(UpdateRun(ToWide(game.server().BaseUrl()), {}), Cancelled); });
    const Path kept = game.game() / ".launcher/chunks";
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(kept) &&
            std::distance(std::filesystem::directory_iterator(kept), {}) == std::ssize(fresh) - 1) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopRequested = true;
    run.join();
    StopRequested = false;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kept), {}), std::ssize(fresh) - 1);
    EXPECT_EQ(game.GameFile(Archive), old);
    EXPECT_FALSE(std::filesystem::exists(game.game() / (Archive + ".delta.part")));

    // A chunk another stopped run left for a release that never got installed goes too.
    test::WriteFile(kept / std::string(64, 'a'), "left over");
    game.server().ClearFaults();
    game.Update(result);
    EXPECT_EQ(game.GameFile(Archive), next);
    for (const std::string& path : fresh) EXPECT_EQ(game.server().Hits(path), path == held ? 2 : 1) << path;
    EXPECT_TRUE(std::filesystem::is_empty(kept));
}

// A mirror that holds its chunks and never answers costs the patch one stall limit, then the
// service base serves the chunks; the file is still patched, not downloaded whole.
TEST_F(DeltaTest, AStalledMirrorHandsTheChunksToTheBase) {
    const std::string old = Bytes(FileSize, 1);
    const std::string next = Edited(Bytes(100000, 4) + old, FileSize / 2, 100000, Bytes(100000, 5));
    ChunkedGame game(Files{{Archive, old}}, true, true);
    const std::set<std::string> fresh = InstallThenPublish(game, next);
    game.mirror().SetFault("/content/chunks/*", {.kind = dev::FaultKind::Stall, .value = 0});

    UpdateResult result;
    const auto start = std::chrono::steady_clock::now();
    game.Update(result);
    // Not a speed goal: without the stall limit each held chunk would wait out the receive time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(game.GameFile(Archive), next);
    EXPECT_EQ(game.server().Hits("/content/" + Archive) + game.mirror().Hits("/content/" + Archive), 1);
    for (const std::string& path : fresh) EXPECT_EQ(game.server().Hits(path), 1) << path;
}

// A server whose chunks are gone still serves the file whole once the chunked attempts failed.
TEST_F(DeltaTest, FallsBackToTheWholeFile) {
    const std::string old = Bytes(FileSize, 1), next = Bytes(64, 9) + old;
    {
        SCOPED_TRACE("chunks missing on the server");
        ChunkedGame game(Files{{Archive, old}});
        UpdateResult result;
        game.Update(result);
        game.Publish(Files{{Archive, next}});
        FaultEveryChunk(game.server(), {.kind = dev::FaultKind::Status, .value = 404});
        game.Update(result);
        EXPECT_EQ(game.GameFile(Archive), next);
        EXPECT_EQ(game.server().Hits("/content/" + Archive), 2);
    }
    {
        SCOPED_TRACE("a hostile chunk index, signed");
        ChunkedGame game(Files{{Archive, old}});
        UpdateResult result;
        game.Update(result);
        game.Publish(Files{{Archive, next}});
        const ChunkIndex published = game.PublishedChunks();
        const ChunkedFile& listed = published.files.at(Archive);
        test::WriteFile(game.published() / "content/chunks/chunks.txt",
                        "#ZE-CHUNKS 1\nsizes\t4096\t16384\t65536\nfile\t" + Archive + "\t" +
                            std::to_string(listed.size) + "\t" + listed.digest + "\t99999999999\n" +
                            listed.chunks[0].sha256 + "\t4294967295\t4294967295\n");
        publish::SignRelease(game.published(), test::DevelopmentSigning());
        game.Update(result);
        EXPECT_EQ(game.GameFile(Archive), next);
        EXPECT_EQ(game.server().Hits("/content/" + Archive), 2);
    }
    {
        SCOPED_TRACE("a server without chunks");
        ChunkedGame game(Files{{Archive, old}}, false);
        UpdateResult result;
        game.Update(result);
        game.Publish(Files{{Archive, next}}, false);
        EXPECT_GE(game.Update(result), static_cast<int64_t>(next.size()));
        EXPECT_EQ(game.GameFile(Archive), next);
        EXPECT_EQ(result.savedBytes, 0);
    }
    {
        SCOPED_TRACE("no old file");
        ChunkedGame game(Files{{Archive, old}});
        UpdateResult result;
        EXPECT_GE(game.Update(result), static_cast<int64_t>(old.size()));
        EXPECT_EQ(game.GameFile(Archive), old);
    }
}

// A first install has nothing to patch with: it reads the chunk index only once the files are in
// place, to keep, so a slow or held index never delays the game; a stop then costs only the kept
// index.
TEST_F(DeltaTest, AFirstInstallReadsTheChunkIndexLast) {
    const std::string old = Bytes(FileSize, 1);
    ChunkedGame game(Files{{Archive, old}});
    game.server().SetFault(std::string(ChunkIndexPath), {.kind = dev::FaultKind::Stall, .value = 0});
    std::thread run([&] { EXPECT_NO_THROW(UpdateRun(ToWide(game.server().BaseUrl()), {})); });
    for (int i = 0; i < 1000 && game.server().Hits(std::string(ChunkIndexPath)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(game.GameFile(Archive), old);
    StopRequested = true;
    run.join();
    StopRequested = false;
    EXPECT_EQ(LoadInstallRecord().at(Archive), HashString(old, Sha256));
    EXPECT_FALSE(std::filesystem::exists(game.game() / ".launcher/chunks.txt"));
}

// A finished run keeps the chunk index it installed by, and the next patch looks the old file's
// chunks up there instead of cutting it. What the folder holds is not trusted for the result: a
// kept index that lies or is not one costs an attempt, never a wrong file or the whole download.
TEST_F(DeltaTest, LooksUpTheOldChunksInTheKeptIndex) {
    const std::string old = Bytes(FileSize, 1);
    const std::string next = Edited(Bytes(100000, 4) + old, FileSize / 2, 100000, Bytes(100000, 5));
    const Path kept = ".launcher/chunks.txt";
    struct Case {
        const char* name;
        std::function<std::string(std::string index)> keep;
    };
    const Case cases[] = {
        {"as the run kept it", [](std::string index) { return index; }},
        {"two chunks swapped", [](std::string index) {
             // Lines 14 and 15 list chunks of the archive: their sizes still add up, but both
             // offsets are wrong.
             size_t at = 0;
             for (int line = 1; line < 14; ++line) at = index.find('\n', at) + 1;
             const size_t middle = index.find('\n', at) + 1, end = index.find('\n', middle) + 1;
             return index.substr(0, at) + index.substr(middle, end - middle) + index.substr(at, middle - at) +
                    index.substr(end);
         }},
        {"not an index", [](std::string) { return std::string("#ZE-CHUNKS 1\nsizes\t1\t2\t3\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedGame game(Files{{Archive, old}});
        const std::string first = ReadFile(game.published() / "content/chunks/chunks.txt");
        const std::set<std::string> fresh = InstallThenPublish(game, next);
        ASSERT_EQ(ReadFile(game.game() / kept), first);
        test::WriteFile(game.game() / kept, c.keep(first));

        UpdateResult result;
        const int64_t sent = game.Update(result);
        EXPECT_EQ(game.GameFile(Archive), next);
        EXPECT_EQ(game.server().Hits("/content/" + Archive), 1);  // the install's
        EXPECT_LE(sent, 200000 + 4 * TestSizes.max);
        for (const std::string& path : fresh) EXPECT_EQ(game.server().Hits(path), 1) << path;
        EXPECT_EQ(ReadFile(game.game() / kept), ReadFile(game.published() / "content/chunks/chunks.txt"));
    }
}

// A new file made mostly of the bytes of a file the run leaves alone is built from that file's
// chunks, as a copied or renamed archive is. A lender changed behind the record's back costs the
// new file's whole download, never a wrong file.
TEST_F(DeltaTest, ANewFileTakesTheChunksOfAnotherFile) {
    const std::string shared = Bytes(FileSize, 1);
    const std::string copy = Edited(shared, FileSize / 2, 0, Bytes(50000, 6));
    const std::string path = "Data/copy.pak";
    for (const bool lenderChanged : {false, true}) {
        SCOPED_TRACE(lenderChanged ? "lender changed" : "lender as recorded");
        ChunkedGame game(Files{{Archive, shared}});
        UpdateResult result;
        game.Update(result);
        if (lenderChanged) test::WriteFile(game.game() / Archive, Bytes(FileSize, 2));
        game.Publish(Files{{Archive, shared}, {path, copy}});
        const int64_t sent = game.Update(result);
        EXPECT_EQ(game.GameFile(path), copy);
        EXPECT_EQ(game.server().Hits("/content/" + path), lenderChanged ? 1 : 0);
        if (!lenderChanged) {
            EXPECT_LE(sent, 50000 + 2 * TestSizes.max + 4096);
        }
    }
}

// A repair fetches the chunk around a damaged byte, not the file.
TEST_F(DeltaTest, RepairFetchesOnlyTheBadChunk) {
    const std::string old = Bytes(FileSize, 1);
    ChunkedGame game(Files{{Archive, old}});
    UpdateResult result;
    game.Update(result);
    std::string damaged = old;
    damaged[FileSize / 3] ^= 0x55;
    test::WriteFile(game.game() / Archive, damaged);
    const int64_t sent = game.Update(result, true);
    EXPECT_EQ(result.brokenCount, 1);
    EXPECT_EQ(game.GameFile(Archive), old);
    EXPECT_LE(sent, 2 * TestSizes.max);
    EXPECT_GT(result.savedBytes, static_cast<int64_t>(FileSize) - 2 * TestSizes.max);
}

// Three versions share one store: each publication writes only its new chunks and keeps the
// earlier ones, and a folder two versions behind patches straight to the last.
TEST_F(DeltaTest, OneStoreServesThreeVersions) {
    const std::string v1 = Bytes(FileSize, 1);
    const std::string v2 = Edited(v1, 1 << 20, 0, Bytes(100000, 6));
    const std::string v3 = Edited(v2, 2 << 20, 50000, Bytes(30000, 7));
    ChunkedGame game(Files{{Archive, v1}, {"Other.bin", Bytes(500000, 8)}});
    UpdateResult result;
    game.Update(result);
    const ChunkIndex first = game.PublishedChunks();

    const publish::PublishSummary second = game.Publish(Files{{Archive, v2}, {"Other.bin", Bytes(500000, 8)}});
    const publish::PublishSummary third = game.Publish(Files{{Archive, v3}, {"Other.bin", Bytes(500000, 8)}});
    for (const publish::PublishSummary& summary : {second, third}) {
        EXPECT_GT(summary.chunksWritten, 0);
        EXPECT_LE(summary.chunkBytesWritten, 100000 + 2 * TestSizes.max + 4096);
    }
    for (const Chunk& chunk : first.files.at(Archive).chunks) {
        EXPECT_TRUE(std::filesystem::exists(game.published() / ChunkStorePath(chunk.sha256).substr(1)));
    }
    EXPECT_LE(game.Update(result), 130000 + 4 * TestSizes.max);
    EXPECT_EQ(game.GameFile(Archive), v3);

    // Published without chunks, the store goes and launchers download whole files again.
    game.Publish(Files{{Archive, v1}, {"Other.bin", Bytes(500000, 8)}}, false);
    EXPECT_FALSE(std::filesystem::exists(game.published() / "content/chunks"));
    game.Update(result);
    EXPECT_EQ(game.GameFile(Archive), v1);
}

// ze-update patches by chunks like the launcher, and its status line says what the patch saved.
TEST_F(DeltaTest, UpdateProgramSaysWhatThePatchSaved) {
    const std::string old = Bytes(FileSize, 1);
    ChunkedGame game(Files{{Archive, old}});
    test::TempFolder output;
    std::string text;
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--folder", game.game().string(), "--content-url", game.server().BaseUrl()});
        EXPECT_EQ(test::ChildProcess("ze-update", arguments, output / "out.txt").Wait(), 0);
        text = ReadFile(output / "out.txt");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    };
    run({"--lang", "en"});
    game.Publish(Files{{Archive, Bytes(100000, 2) + old}});
    EXPECT_TRUE(std::regex_match(run({"--lang", "en"}),
                                 std::regex(R"(Update finished: 1 file, the patch saved [23]\.[0-9] MB\. Ready to play!)")));
    // The size announced first is what the chunks cost, known from the chunk list kept last time.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^To download: 0\.[1-3] MB in 1 file\.\n)"))) << text;
    EXPECT_EQ(game.GameFile(Archive), Bytes(100000, 2) + old);

    std::string damaged = Bytes(100000, 2) + old;
    damaged[FileSize / 2] ^= 1;
    test::WriteFile(game.game() / Archive, damaged);
    EXPECT_TRUE(std::regex_match(run({"--lang", "vi", "--repair"}),
                                 std::regex(R"(Đã sửa xong 1 file thiếu hoặc lỗi; bản vá tiết kiệm được [23]\.[0-9] MB\.)")));
    EXPECT_EQ(game.GameFile(Archive), Bytes(100000, 2) + old);
}

}  // namespace
}  // namespace launcher
