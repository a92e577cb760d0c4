/*
 * Runs the updater against a local content server whose second constructor argument names the
 * launcher's own files, then checks the game folder, the install record and the server's hit
 * counts. With the self-update step on, a listed file that matches the running program's name is
 * replaced first and the run ends there, so a second run without the step has to fetch the rest.
 * The other cases cover a name that does not match, sources that all fail, and the later cleanup
 * of files that were set aside.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "services/Hashing.h"
#include "state/AppState.h"
#include "support/ContentServer.h"
#include "update/InstallRecord.h"
#include "update/SelfUpdate.h"
#include "update/UpdateRun.h"

namespace launcher {
namespace {

using test::Bytes;
using test::ContentServer;

// The running program's own file name; the index lists it in other letter case.
const std::string OwnName = OwnExecutablePath().filename().string();

// Swaps the case of each letter and leaves digits and punctuation alone, so "Ab-1" becomes "aB-1".
// The result equals the program's name only when case is ignored.
std::string OtherCase(std::string name) {
    for (char& c : name) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return name;
}

unsigned ModeOf(const Path& path) {
    // Zeroed first, so a stat that fails and fills nothing in gives mode 0, which cannot pass for
    // the expected 0555.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type: a regular file's 0100555 becomes 0555.
    return info.st_mode & 0777;
}

TEST(SelfUpdateTest, ReplacesTheLauncherAndEndsTheRunAtOnce) {
    const std::string listed = OtherCase(OwnName);
    ContentServer content({{listed, Bytes(3000, 1)}, {"Data/a.bin", "a"}}, {listed});
    // The running program cannot be replaced in place here: it is read-only, so it is set aside.
    const Path own = content.GameFile(listed);
    test::WriteFile(own, "old launcher");
    ::chmod(own.c_str(), 0555);

    const UpdateResult result = UpdateRun(content.Base(), {.selfUpdate = true});
    EXPECT_EQ(result.outcome, UpdateOutcome::LauncherReplaced);
    // No request for the index shows that the run stopped after the launcher and did not go on to
    // the game files.
    EXPECT_EQ(content.server().Hits("/content/content-index.txt"), 0);
    EXPECT_EQ(test::ReadFile(own), Bytes(3000, 1));
    EXPECT_EQ(ModeOf(own), 0555u);  // still runnable
    EXPECT_EQ(test::ReadFile(own.string() + ".old"), "old launcher");
    // The record's key is the name as the index spells it, not as the running program does.
    EXPECT_EQ(LoadInstallRecord().at(listed), HashString(Bytes(3000, 1), Sha256));

    // The restarted launcher runs without the step: now current, nothing of its own is fetched.
    const UpdateResult next = UpdateRun(content.Base(), {});
    EXPECT_EQ(next.outcome, UpdateOutcome::Fetched);
    // The one file is Data/a.bin, which the first run never reached.
    EXPECT_EQ(next.fetchedCount, 1);
    // Hits add up over both runs, so 1 means the second run did not ask for the launcher again.
    EXPECT_EQ(content.server().Hits("/content/" + listed), 1);

    // A current launcher: the step finds nothing to do.
    InstallRecord record;
    const std::vector<Entry> entries{{listed, 3000, HashString(Bytes(3000, 1), Sha256)}};
    TransferSources sources(content.Base(), {}, nullptr);
    // The record starts empty: the step returns false, yet still enters the current launcher's
    // hash.
    EXPECT_FALSE(SelfUpdateStep(entries, record, sources));
    EXPECT_EQ(record.at(listed), entries[0].hash);
}

TEST(SelfUpdateTest, ABundlesChangedFilesAreReplacedWithTheProgram) {
    const std::string library = "lib/libextra.so.1", face = "fonts/Face.ttf";
    ContentServer content({{OwnName, Bytes(3000, 1)}, {library, Bytes(500, 2)}, {face, Bytes(400, 3)}},
                          {OwnName, library, face});
    test::WriteFile(content.GameFile(OwnName), "old launcher");
    test::WriteFile(content.GameFile(library), "old library");
    // Already holds the published bytes, unlike the other two, so it must not be downloaded.
    test::WriteFile(content.GameFile(face), Bytes(400, 3));

    const UpdateResult result = UpdateRun(content.Base(), {.selfUpdate = true});
    EXPECT_EQ(result.outcome, UpdateOutcome::LauncherReplaced);
    EXPECT_EQ(test::ReadFile(content.GameFile(OwnName)), Bytes(3000, 1));
    EXPECT_EQ(test::ReadFile(content.GameFile(library)), Bytes(500, 2));
    // A current file is only recorded.
    EXPECT_EQ(content.server().Hits("/content/" + face), 0);
    const InstallRecord record = LoadInstallRecord();
    EXPECT_EQ(record.at(library), HashString(Bytes(500, 2), Sha256));
    EXPECT_EQ(record.at(face), HashString(Bytes(400, 3), Sha256));
    // The restarted launcher finds them all in place.
    EXPECT_EQ(UpdateRun(content.Base(), {}).fetchedCount, 0);
}

// The suffix keeps the listed name from matching the running program, so the run carries on to the
// end even with the step on.
TEST(SelfUpdateTest, ALauncherUnderAnotherNameIsAnOrdinaryFile) {
    ContentServer content({{OwnName + "-official", Bytes(100, 2)}}, {OwnName + "-official"});
    const UpdateResult result = UpdateRun(content.Base(), {.selfUpdate = true});
    EXPECT_EQ(result.outcome, UpdateOutcome::Fetched);
    EXPECT_EQ(result.fetchedCount, 1);
    EXPECT_EQ(test::ReadFile(content.GameFile(OwnName + "-official")), Bytes(100, 2));
}

TEST(SelfUpdateTest, AllFailedAttemptsEndTheRunWithTheLastMessage) {
    const std::string listed = OtherCase(OwnName);
    ContentServer content({{listed, Bytes(3000, 1)}}, {listed});
    content.AddMirror();
    // The base sends damaged bytes and the mirror answers 404, so the checksum message expected
    // below can only come from the base.
    content.server().SetFault("/content/" + listed, dev::MakeFault("corrupt", "5", ""));
    content.mirror().SetFault("/content/" + listed, dev::MakeFault("status", "404", ""));
    try {
        UpdateRun(content.Base(), {.selfUpdate = true});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "checksum " + listed);
    }
    // The mirror has not got it: the base is tried, and after its rest tried again last.
    EXPECT_EQ(content.mirror().Hits("/content/" + listed), 1);
    EXPECT_EQ(content.server().Hits("/content/" + listed), 2);
}

TEST(SelfUpdateTest, CleanupDeletesSetAsideFilesOutsideDataFolders) {
    test::TempFolder folder;
    const Path saved = GameFolder;
    GameFolder = folder.path();
    // A file goes when its name ends in lower-case ".old" with something before it. "Data" is
    // spared at any depth, but only in that spelling: "data/x.old" is deleted.
    const struct {
        const char* path;
        bool deleted;
    } cases[] = {
        {"ze-launcher.old", true},
        {"ze-launcher.123456.old", true},
        {"sub/deeper/x.old", true},
        {"data/x.old", true},
        {"Data/x.old", false},
        {"Data/below/x.old", false},
        {".old", false},
        {"x.OLD", false},
        {"x.old.bak", false},
    };
    for (const auto& c : cases) test::WriteFile(folder / c.path, "x");
    // A folder with a matching name must survive, as only files are removed.
    std::filesystem::create_directories(folder / "folder.old");
    CleanupOldFiles();
    for (const auto& c : cases) EXPECT_EQ(!std::filesystem::exists(folder / c.path), c.deleted) << c.path;
    EXPECT_TRUE(std::filesystem::exists(folder / "folder.old"));
    // GameFolder is global, so later tests in this process would otherwise work on this test's
    // temporary folder. A failed EXPECT does not leave the function, so this line still runs.
    GameFolder = saved;
}

}  // namespace
}  // namespace launcher
