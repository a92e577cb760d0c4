// What the first start of a Windows client needs on the disk for Wine's prefix: measured from the
// runner's install, or from a prefix it prepared before, less what is there already.
#include <gtest/gtest.h>

#include <filesystem>

#include "launch/PrefixSpace.h"
#include "launch/WinePrefix.h"
#include "platform/Environment.h"
#include "services/GameFolder.h"
#include "support/ContentServer.h"
#include "support/Programs.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::Bytes;
using test::WriteFile;
namespace fs = std::filesystem;

class PrefixSpaceTest : public testing::Test {
protected:
    void SetUp() override {
        GameFolder = fs::canonical(folder_.path()) / "game";
        fs::create_directories(GameFolder / ".launcher");
    }
    void TearDown() override { GameFolder = saved_; }

    // A Wine install as distributions lay it out: the program in bin/, the Windows side of its
    // libraries (which a prefix copies) beside the Unix side (which it does not).
    Runner Install(const Path& root, const char* lib) {
        WriteFile(root / "bin" / "wine", "#!/bin/sh\n");
        fs::permissions(root / "bin" / "wine", fs::perms::owner_all);
        WriteFile(root / lib / "wine" / "x86_64-windows" / "kernel32.dll", Bytes(300000, 1));
        WriteFile(root / lib / "wine" / "x86_64-windows" / "sub" / "a.dll", Bytes(50000, 2));
        WriteFile(root / lib / "wine" / "i386-windows" / "kernel32.dll", Bytes(100000, 3));
        WriteFile(root / lib / "wine" / "x86_64-unix" / "ntdll.so", Bytes(500000, 4));
        return Runner{RunnerKind::Wine, root / "bin" / "wine"};
    }

    static int64_t WindowsSide(const Path& wine) {
        return FolderBytes(wine / "x86_64-windows") + FolderBytes(wine / "i386-windows");
    }

    test::TempFolder folder_;
    test::ScopedVariable cache_{"XDG_CACHE_HOME", (folder_.path() / "cache").c_str()};
    Path saved_ = GameFolder;
};

TEST_F(PrefixSpaceTest, MeasuresTheWindowsSideOfTheRunnersInstall) {
    for (const char* lib : {"lib", "lib64", "lib/x86_64-linux-gnu"}) {
        SCOPED_TRACE(lib);
        const Path root = folder_ / lib / "usr";
        const Runner wine = Install(root, lib);
        const int64_t expected = WindowsSide(root / lib / "wine");
        EXPECT_GE(expected, 450000);
        EXPECT_EQ(RunnerLibraryBytes(wine, {}), expected);
        // Found through a link to the program, as /usr/bin/wine is on Debian.
        fs::create_directories(folder_ / lib / "links");
        fs::create_symlink(wine.program, folder_ / lib / "links" / "wine");
        EXPECT_EQ(RunnerLibraryBytes(Runner{RunnerKind::Wine, folder_ / lib / "links" / "wine"}, {}), expected);
    }
    // umu: the Proton the settings name; none named, nothing measured.
    const Path proton = folder_ / "proton";
    Install(proton / "files", "lib");
    LauncherSettings settings;
    const Runner umu{RunnerKind::Umu, folder_ / "umu-run"};
    EXPECT_EQ(RunnerLibraryBytes(umu, settings), 0);
    settings.proton = proton.string();
    EXPECT_EQ(RunnerLibraryBytes(umu, settings), WindowsSide(proton / "files" / "lib" / "wine"));
    EXPECT_EQ(RunnerLibraryBytes(Runner{RunnerKind::Wine, folder_ / "missing" / "wine"}, {}), 0);
}

TEST_F(PrefixSpaceTest, CountsWhatThePrefixStillNeeds) {
    const Runner wine = Install(folder_ / "usr", "lib");
    LauncherSettings settings;
    settings.runner = wine.program.string();
    const int64_t whole = RunnerLibraryBytes(wine, settings);
    // No client yet: the game ships a Windows one.
    EXPECT_EQ(PrefixBytesToCome(settings), whole);
    WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
    EXPECT_EQ(PrefixBytesToCome(settings), whole);
    // A preparation cut short made part of it.
    WriteFile(WinePrefixFolder() / "drive_c" / "part.dll", Bytes(200000, 5));
    EXPECT_EQ(PrefixBytesToCome(settings), whole - FolderBytes(WinePrefixFolder()));
    WriteFile(WinePrefixFolder() / "drive_c" / "more.dll", Bytes(400000, 6));
    EXPECT_EQ(PrefixBytesToCome(settings), 0);
    fs::remove_all(WinePrefixFolder());
    // A native client, no runner, or a ready prefix: nothing.
    WriteFile(GameFolder / "Main.exe", "#!/bin/sh\n");
    EXPECT_EQ(PrefixBytesToCome(settings), 0);
    WriteFile(GameFolder / "Main.exe", test::WindowsProgramHeader());
    LauncherSettings missing;
    missing.runner = (folder_ / "nowhere" / "wine").string();
    EXPECT_EQ(PrefixBytesToCome(missing), 0);
    WriteFile(GameFolder / ".launcher" / "wine.ready", "wine\n");
    EXPECT_EQ(PrefixBytesToCome(settings), 0);
}

// A prefix once prepared is measured and kept for its runner; later estimates use it. A kept file
// that was tampered with gives nothing of what it claims.
TEST_F(PrefixSpaceTest, APreparedPrefixIsMeasuredOnceAndKept) {
    const Runner wine = Install(folder_ / "usr", "lib");
    const Runner other = Install(folder_ / "opt", "lib64");
    EXPECT_EQ(KeptPrefixSize(wine), -1);
    WriteFile(WinePrefixFolder() / "drive_c" / "windows" / "system32" / "kernel32.dll", Bytes(900000, 7));
    const int64_t prepared = FolderBytes(WinePrefixFolder());
    KeepPreparedPrefixSize(wine);
    KeepPreparedPrefixSize(other);
    EXPECT_EQ(KeptPrefixSize(wine), prepared);
    EXPECT_EQ(KeptPrefixSize(other), prepared);
    fs::remove_all(WinePrefixFolder());
    LauncherSettings settings;
    settings.runner = wine.program.string();
    EXPECT_EQ(PrefixBytesToCome(settings), prepared);

    const Path kept = folder_ / "cache" / "ze-velor" / "wine-prefix-size";
    WriteFile(kept, wine.program.string() + "\t-5\n" + wine.program.string() + "\t12x\n" +
                        wine.program.string() + "\n\t\t\n" + other.program.string() + "\t99999999999999999999999\n");
    EXPECT_EQ(KeptPrefixSize(wine), -1);
    EXPECT_EQ(KeptPrefixSize(other), -1);
    EXPECT_EQ(PrefixBytesToCome(settings), RunnerLibraryBytes(wine, settings));
    // Kept again, one line per runner.
    KeepPreparedPrefixSize(wine);
    KeepPreparedPrefixSize(wine);
    EXPECT_EQ(KeptPrefixSize(wine), 0);
    EXPECT_EQ(test::ReadFile(kept).find(wine.program.string() + "\t0\n"), test::ReadFile(kept).rfind(wine.program.string() + "\t0\n"));
}

}  // namespace
}  // namespace launcher
