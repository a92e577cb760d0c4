#include <gtest/gtest.h>

#include <optional>

#include <signal.h>
#include <sys/stat.h>

#include <random>
#include <thread>

#include "launch/Fingerprint.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/News.h"
#include "support/ChildProcess.h"
#include "support/ContentServer.h"
#include "support/InstanceChildren.h"
#include "support/ScopedVariable.h"
#include "support/TrustSupport.h"
#include "update/InstallRecord.h"
#include "update/KeptDocuments.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ChildProcess;
using test::ContentServer;

std::map<std::string, std::string> ManyFiles(int count, size_t size) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < count; ++i) files["Data/d" + std::to_string(i % 9) + "/f" + std::to_string(i)] = Bytes(size, i);
    return files;
}

// The last line the program printed.
std::string LastLine(const Path& output) {
    std::string text = test::ReadFile(output);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

class UpdateProgramTest : public testing::Test {
protected:
    int Run(const std::vector<std::string>& arguments) {
        ChildProcess child("ze-update", arguments, output_.path() / "out.txt");
        return child.Wait();
    }
    std::string Last() { return LastLine(output_.path() / "out.txt"); }

    test::TempFolder output_;
};

TEST_F(UpdateProgramTest, PrintsTheStatusLineAndExitsWithItsCode) {
    ContentServer content(ManyFiles(12, 3000));
    const std::string url = content.server().BaseUrl();
    const std::string folder = content.game().string();
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url + "/", "--lang", "en"}), 0);
    EXPECT_EQ(Last(), "The game is installed. Ready to play!") << "a first install says so, packs or not";
    // How much it will download, before the first download.
    EXPECT_NE(test::ReadFile(output_.path() / "out.txt").find("To download: 0.0 MB in 12 files.\n"),
              std::string::npos)
        << test::ReadFile(output_.path() / "out.txt");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "vi"}), 0);
    EXPECT_EQ(Last(), "Game đã là phiên bản mới nhất. Sẵn sàng!");
    // Without --lang, the language of the folder's launcher.ini.
    test::WriteFile(content.GameFile("launcher.ini"), "[Launcher]\nLanguage=en\n");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--repair"}), 0);
    EXPECT_EQ(Last(), "Every file checked: all of them are good.");

    // A folder that kept no copy of the index asks the server for it.
    std::filesystem::remove_all(content.game() / KeptDocumentsFolder);
    content.server().SetFault("/content/content-index.txt", dev::MakeFault("status", "404", ""));
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en"}), 1);
    EXPECT_EQ(Last(), "Could not update: the server has no game files at this address.");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", "http://127.0.0.1:1", "--lang", "en"}), 1);
    EXPECT_EQ(Last(), "Could not update: the server does not answer. Check the address and your Internet connection.");
    EXPECT_EQ(Run({"--folder", folder}), 2);
    EXPECT_EQ(Run({"--folder", folder, "--server", "x", "--content-url", url}), 2);
}

TEST_F(UpdateProgramTest, WithoutItsHttpLibraryARunFailsSayingSoAndChangesNothing) {
    ContentServer content(ManyFiles(3, 100));
    // The loader finds a file that is no library under the library's name first.
    test::TempFolder libraries;
    test::WriteFile(libraries.path() / ZE_CURL_LIBRARY, "not a library");
    test::ScopedVariable path("LD_LIBRARY_PATH", libraries.path().c_str());
    EXPECT_EQ(Run({"--folder", content.game().string(), "--content-url", content.server().BaseUrl(),
                   "--lang", "en"}),
              1);
    EXPECT_NE(Last().find(std::string("cannot load the HTTP library ") + ZE_CURL_LIBRARY), std::string::npos)
        << Last();
    EXPECT_FALSE(std::filesystem::exists(content.GameFile(".launcher-index")));
}

TEST_F(UpdateProgramTest, TakesAnUnsignedServerOnlyWhenAllowed) {
    ContentServer content(ManyFiles(3, 100));
    std::filesystem::remove(content.published() / "content" / "timestamp.txt");
    std::filesystem::remove(content.published() / "content" / "release.txt");
    const std::string url = content.server().BaseUrl();
    const std::string folder = content.game().string();
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en"}), 1);
    EXPECT_EQ(Last(), "Could not update: the server's release is not signed");
    EXPECT_FALSE(std::filesystem::exists(content.GameFile(".launcher-index")));
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en", "--allow-unsigned"}), 0);
    EXPECT_EQ(Last(), "The game is installed. Ready to play!");

    // A release that is there is checked all the same.
    content.Resign();
    test::WriteFile(content.published() / "content" / "content-index.txt", "#ZE-CONTENT 1\n");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "vi", "--allow-unsigned"}), 1);
    EXPECT_EQ(Last(), "Không cập nhật được: tệp trên máy chủ không khớp với bản phát hành đã ký: "
                      "/content/content-index.txt");
}

// Every file of a folder and the digest of its bytes.
std::map<std::string, std::string> Snapshot(const Path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files[item.path().lexically_relative(folder).string()] = HashFile(item.path(), Sha256);
        }
    }
    return files;
}

// A folder that holds release 200 and a root after the built-in one is never handed to an
// unsigned server: one that answers 404 for the timestamp and the release gets nothing written
// and nothing started, whatever --allow-unsigned says.
TEST_F(UpdateProgramTest, ASignedFolderTakesNoUnsignedServer) {
    ContentServer content(std::map<std::string, std::string>{{"Main.exe", "#!/bin/sh\nexit 0\n"},
                                                             {"Data/a.pak", Bytes(5000, 1)}});
    Root second = test::DevelopmentRoot();
    second.version = 2;
    test::PublishRoot(content.published(), second, {test::DevelopmentRootKey()});
    Release release = test::ServedRelease(content.published());
    release.number = 200;
    test::AnnounceRelease(content.published(), release);
    const std::string url = content.server().BaseUrl();
    const std::string folder = content.game().string();
    ASSERT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en"}), 0) << Last();
    ASSERT_EQ(test::ReadFile(content.GameFile(".launcher/release")), "200\n");

    content.signing() = {};
    content.Republish({{"Main.exe", "#!/bin/sh\ntouch started\n"}, {"Data/a.pak", Bytes(5000, 9)}});
    ASSERT_FALSE(std::filesystem::exists(content.published() / "content/timestamp.txt"));
    const std::map<std::string, std::string> before = Snapshot(content.game());
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en", "--allow-unsigned", "--play"}), 1);
    EXPECT_EQ(Last(), "Could not update: this game folder holds a signed release: it takes no unsigned server");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "vi", "--allow-unsigned"}), 1);
    EXPECT_EQ(Last(), "Không cập nhật được: thư mục game này đã có bản phát hành được ký: không nhận máy chủ chưa ký");
    EXPECT_EQ(Snapshot(content.game()), before);
    EXPECT_FALSE(PathExists(content.GameFile("started")));
}

// Ctrl-C during downloads, and during a request the server holds without answering (which
// would otherwise end only at the receive time-out, as "the server does not answer").
TEST_F(UpdateProgramTest, StopsOnInterrupt) {
    for (const char* held : {"/content/Data/*", "/content/content-index.txt"}) {
        ContentServer content(ManyFiles(30, 200000));
        content.server().SetFault(held, std::string(held).ends_with("*") ? dev::MakeFault("slow", "100000", "")
                                                                          : dev::MakeFault("stall", "", ""));
        ChildProcess child("ze-update",
                           {"--folder", content.game().string(), "--content-url", content.server().BaseUrl(),
                            "--lang", "en"},
                           output_.path() / "out.txt");
        // Once the index is asked for, the program handles Ctrl-C (a slow sanitizer build may
        // still be starting after half a second); the downloads then get a moment to begin.
        for (int i = 0; i < 6000 && content.server().Hits("/content/content-index.txt") == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 130) << held;
        EXPECT_EQ(Last(), "Could not update: stopped.") << held;
        EXPECT_TRUE(content.LeftoverTemporaries().empty()) << held;
    }
}

// A run killed in the middle of a large file, under a cap, leaves what arrived; the next run
// fetches only the rest.
TEST_F(UpdateProgramTest, ResumesALargeFileAfterAKill) {
    constexpr int64_t Size = 8 << 20;
    ContentServer content({{"Data/big.bin", Bytes(Size, 5)}});
    const std::string url = content.server().BaseUrl();
    const std::string folder = content.game().string();
    const Path part = content.GameFile("Data/big.bin.part");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--limit-rate", "fast"}), 2);
    {
        const auto start = std::chrono::steady_clock::now();
        ChildProcess child("ze-update", {"--folder", folder, "--content-url", url, "--limit-rate", "2M"},
                           output_.path() / "out.txt");
        while (FileSizeOf(part) < (3 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // 3 MiB at 2 MiB per second, less what a quiet start lends.
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.2);
        child.Signal(SIGKILL);
        child.Wait();
    }
    const int64_t kept = FileSizeOf(part);
    const int64_t sentBefore = content.server().BytesSent("/content/Data/big.bin");
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en"}), 0);
    EXPECT_EQ(content.server().BytesSent("/content/Data/big.bin") - sentBefore, Size - kept);
    EXPECT_TRUE(content.WrongFiles().empty());
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
}

// Killing the program at any moment never leaves a wrong file in place, and the next run finishes
// the install without fetching again what was already recorded.
TEST_F(UpdateProgramTest, ConvergesAfterBeingKilledAtAnyMoment) {
    ContentServer content(ManyFiles(150, 40000));
    content.server().SetFault("/content/Data/*", dev::MakeFault("slow", "400000", ""));
    const std::vector<std::string> arguments{"--folder", content.game().string(), "--content-url",
                                             content.server().BaseUrl(), "--lang", "en"};
    std::mt19937 random(20261213);
    for (int kill = 0; kill < 12; ++kill) {
        {
            ChildProcess child("ze-update", arguments, output_.path() / "out.txt");
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
            child.Signal(SIGKILL);
            child.Wait();
        }
        // Whatever is in place is complete and right; a recorded digest is the file's own.
        std::vector<std::string> wrong = content.WrongFiles();
        std::erase_if(wrong, [&](const std::string& path) { return !std::filesystem::exists(content.GameFile(path)); });
        EXPECT_TRUE(wrong.empty()) << "after kill " << kill << ": " << wrong.front();
        for (const auto& [path, digest] : LoadInstallRecord()) {
            EXPECT_EQ(HashFile(content.GameFile(path), KindOfDigest(digest)), digest) << path;
        }
    }
    const InstallRecord recorded = LoadInstallRecord();
    std::map<std::string, int64_t> hits;
    for (const auto& [path, digest] : recorded) hits[path] = content.server().Hits("/content/" + path);
    content.server().ClearFaults();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_TRUE(content.WrongFiles().empty());
    EXPECT_TRUE(content.LeftoverTemporaries().empty());
    for (const auto& [path, count] : hits) EXPECT_EQ(content.server().Hits("/content/" + path), count) << path;
    EXPECT_EQ(LoadInstallRecord().size(), 150u);
}

// The ticket request, which carries the device id, goes to the address this run updated from,
// never to another server that the folder's launcher.ini names.
TEST_F(UpdateProgramTest, AsksForTheTicketWhereTheRunUpdatedFrom) {
    if (ComputeDeviceId().empty()) GTEST_SKIP() << "this machine has no machine identifier";
    ContentServer content(std::map<std::string, std::string>{{"Main.exe", "#!/bin/sh\nexit 0\n"}});
    test::TempFolder elsewhere;
    dev::DevServer other(elsewhere.path());
    other.Start();
    test::WriteFile(content.GameFile("launcher.ini"), "[Launcher]\nContentUrl=" + other.BaseUrl() + "\n");
    EXPECT_EQ(Run({"--folder", content.game().string(), "--content-url", content.server().BaseUrl(), "--play",
                   "--lang", "en"}),
              0)
        << Last();
    EXPECT_EQ(content.server().Hits("/launcher/ticket"), 1);
    EXPECT_EQ(other.Hits("/launcher/ticket"), 0);
}

// Ctrl-C while the server holds the ticket request stops the launch at once: nothing starts.
TEST_F(UpdateProgramTest, StopsOnInterruptWhileAskingForTheTicket) {
    if (ComputeDeviceId().empty()) GTEST_SKIP() << "this machine has no machine identifier";
    ContentServer content(std::map<std::string, std::string>{{"Main.exe", "#!/bin/sh\ntouch started\n"}});
    content.server().SetFault("/launcher/ticket", dev::MakeFault("stall", "", ""));
    ChildProcess child("ze-update",
                       {"--folder", content.game().string(), "--content-url", content.server().BaseUrl(), "--play"},
                       output_.path() / "out.txt");
    for (int i = 0; i < 6000 && content.server().Hits("/launcher/ticket") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_FALSE(PathExists(content.GameFile("started")));
}

// One updater per folder: beside a launcher window or another ze-update, ze-update says so and
// changes nothing, and the one at work finishes as if alone.
TEST_F(UpdateProgramTest, RefusesToRunBesideAnotherUpdater) {
    const std::map<std::string, std::string> files = ManyFiles(12, 3000);
    // The window's stand-in is a forked child, made before the server starts its threads.
    test::TempFolder windowGame;
    std::optional<test::HeldClaim> window;
    window.emplace(InstanceName(windowGame.path()), windowGame.path() / StateFolderName);
    ASSERT_EQ(window->claim(), InstanceClaim::First);
    ContentServer content(files);
    const std::string url = content.server().BaseUrl();
    const std::string folder = content.game().string();
    EXPECT_EQ(Run({"--folder", windowGame.path().string(), "--content-url", url, "--lang", "vi"}), 1);
    EXPECT_EQ(Last(), "Không cập nhật được: một trình khởi chạy khác đang cập nhật thư mục này");
    EXPECT_EQ(content.server().Hits("/content/content-index.txt"), 0);
    window.reset();
    content.server().SetFault("/content/Data/*", dev::MakeFault("slow", "3000", ""));
    const Path firstOutput = output_.path() / "first.txt";
    ChildProcess first("ze-update", {"--folder", folder, "--content-url", url, "--lang", "en"}, firstOutput);
    for (int i = 0; i < 6000 && content.server().Hits("/content/content-index.txt") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Run({"--folder", folder, "--content-url", url, "--lang", "en"}), 1);
    EXPECT_EQ(Last(), "Could not update: another launcher is updating this folder");
    EXPECT_EQ(content.server().Hits("/content/content-index.txt"), 1);
    EXPECT_EQ(first.Wait(), 0) << LastLine(firstOutput);
    EXPECT_TRUE(content.WrongFiles().empty());
    for (const auto& [path, bytes] : files) EXPECT_EQ(content.server().Hits("/content/" + path), 1) << path;
}

// A FIFO or a link to a device where a game file or the folder's own state goes never holds the
// run up: it ends, and a game file that is no regular file, or that carries a set-id bit, is
// replaced like a damaged one.
TEST_F(UpdateProgramTest, NothingPlantedInTheFolderHoldsTheRunUp) {
    const std::map<std::string, std::string> files = ManyFiles(3, 3000);
    enum class Plant { Fifo, LinkToDevZero, SetUserId };
    const struct {
        const char* name;
        const char* place;
        Plant plant;
    } cases[] = {
        {"a FIFO as a game file", "Data/d1/f1", Plant::Fifo},
        {"a game file linked to /dev/zero", "Data/d1/f1", Plant::LinkToDevZero},
        {"a game file with the set-user-id bit", "Data/d1/f1", Plant::SetUserId},
        {"a FIFO as the accepted release", ".launcher/release", Plant::Fifo},
        {"a FIFO as the install record", ".launcher-index", Plant::Fifo},
        {"the install record linked to /dev/zero", ".launcher-index", Plant::LinkToDevZero},
    };
    for (const auto& c : cases) {
        for (const bool repair : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (repair ? ", repair" : ""));
            ContentServer content(files);
            std::vector<std::string> arguments{"--folder", content.game().string(), "--content-url",
                                               content.server().BaseUrl(), "--lang", "en"};
            if (repair) arguments.push_back("--repair");
            ASSERT_EQ(Run(arguments), 0);
            const Path place = content.GameFile(c.place);
            if (c.plant == Plant::SetUserId) {
                ASSERT_EQ(::chmod(place.c_str(), 04755), 0);
            } else {
                std::filesystem::remove(place);
                if (c.plant == Plant::Fifo) {
                    ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0);
                } else {
                    std::filesystem::create_symlink("/dev/zero", place);
                }
            }
            EXPECT_EQ(Run(arguments), 0) << Last();
            EXPECT_TRUE(content.WrongFiles().empty());
            struct stat info {};
            ASSERT_EQ(::lstat(place.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u);
        }
    }
}

}  // namespace
}  // namespace launcher
