/*
 * Pins how the client folder is reduced to one build hash and how a machine identifier becomes a
 * device id. ComputeBuildHash takes no argument and reads the global GameFolder, so the fixture
 * points that at a temporary folder the tests fill. Expected build hashes are put together by hand
 * from one line per file, while the device id is held to a fixed digest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launch/Fingerprint.h"
#include "platform/Process.h"
#include "services/Hashing.h"
#include "state/AppState.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::TempFolder;
using test::WriteFile;

constexpr const char* EmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class FingerprintTest : public testing::Test {
protected:
    void SetUp() override { GameFolder = folder_.path(); }
    void TearDown() override { GameFolder = saved_; }

    // Callers pass the name already in lower case, since that is how it enters the hash: the file
    // a.DLL counts as "a.dll".
    static std::string Line(const std::string& name, const std::string& contents) {
        return name + "\t" + HashString(contents, Sha256) + "\n";
    }

    TempFolder folder_;
    // Initialised during construction, before SetUp replaces the global, so TearDown puts back the
    // value from before the test.
    Path saved_ = GameFolder;
};

TEST_F(FingerprintTest, HashesTheClientProgramAndLibrariesDirectlyInTheFolder) {
    const auto write = [&](const char* name, const char* contents) { WriteFile(folder_ / name, contents); };
    write("Main.exe", "client");
    write("b.dll", "second");
    write("a.DLL", "first");
    // None of these belongs to the client.
    write(".dll", "name is only the extension");
    write("main.exe.bak", "backup");
    write("readme.txt", "text");
    write("Data/c.dll", "in a subfolder");
    // Only its type rules this one out, as its name would match.
    std::filesystem::create_directories(folder_ / "folder.dll");
    // Were links followed, this would add a fourth line carrying the digest of "first".
    std::filesystem::create_symlink(folder_ / "a.DLL", folder_ / "link.dll");

    // Lines go in order of the lowered names, not of creation: a.dll, b.dll, main.exe.
    const std::string expected =
        HashString(Line("a.dll", "first") + Line("b.dll", "second") + Line("main.exe", "client"), Sha256);
    EXPECT_EQ(ComputeBuildHash(), expected);

    // A file that cannot be read still counts, with an empty digest.
    write("locked.dll", "secret");
    std::filesystem::permissions(folder_ / "locked.dll", std::filesystem::perms::none);
    const bool readable = std::ifstream(folder_ / "locked.dll").is_open();  // root reads anything
    const std::string locked = readable ? Line("locked.dll", "secret") : "locked.dll\t\n";
    EXPECT_EQ(ComputeBuildHash(), HashString(Line("a.dll", "first") + Line("b.dll", "second") + locked +
                                                 Line("main.exe", "client"),
                                             Sha256));
}

TEST_F(FingerprintTest, AnEmptyOrMissingFolderHashesTheEmptyText) {
    EXPECT_EQ(ComputeBuildHash(), EmptySha256);
    GameFolder = folder_ / "missing";
    EXPECT_EQ(ComputeBuildHash(), EmptySha256);
}

TEST(DeviceIdTest, IsAStablePseudonymOfTheIdentifierAsStored) {
    // Pinned: changing the prefix would give every player a new device id.
    EXPECT_EQ(DeviceIdOf("0123456789abcdef0123456789abcdef"),
              "7bf084e747c120536f1b07c31bbdea59ca3e374c0977a7b8adc0b9e653577f63");
    // Letter case is part of the input; folding it would make these two ids equal.
    EXPECT_NE(DeviceIdOf("0123456789ABCDEF0123456789ABCDEF"),
              DeviceIdOf("0123456789abcdef0123456789abcdef"));
    const std::string own = ComputeDeviceId();
    EXPECT_TRUE(own.empty() || own == DeviceIdOf(MachineIdentifier()));
}

TEST(DeviceIdTest, ReadsTheMachineIdentifierFileAsStored) {
    TempFolder folder;
    // One trailing newline is dropped and spaces stay; the text stops at a NUL. 63 characters
    // still pass, while 64 give nothing rather than a shortened identifier.
    const struct {
        std::string contents, identifier;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
        {"ABC", "ABC"},
        {" abc \n", " abc "},
        {"abc\n\n", "abc\n"},
        {std::string("ab\0cd\n", 6), "ab"},
        {"", ""},
        {"\n", ""},
        {std::string(63, 'f') + "\n", std::string(63, 'f')},
        {std::string(64, 'f') + "\n", ""},
        {std::string(1000, 'f'), ""},
    };
    for (const auto& c : cases) {
        WriteFile(folder / "machine-id", c.contents);
        EXPECT_EQ(ReadMachineIdFile(folder / "machine-id"), c.identifier) << c.contents;
    }
    EXPECT_EQ(ReadMachineIdFile(folder / "missing"), "");
}

}  // namespace
}  // namespace launcher
