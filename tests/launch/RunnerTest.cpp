/*
 * Checks three steps towards starting a client: which runner is chosen, which environment it gets,
 * and whether a file on disk is a native program, a Windows one or neither. The tests walk tables
 * of cases with the expected result beside the input. The choice and the environment are worked
 * out from values passed in, so neither the programs nor the variables of the machine running the
 * tests matter. The environment also depends on the global GameFolder, and the program kinds are
 * read from real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "launch/Runner.h"
#include "platform/Process.h"
#include "services/GameFolder.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

TEST(RunnerTest, ChoosesTheSettingThenUmuThenWine) {
    // The keys are what a setting may hold, a bare name or a full path, because the chooser passes
    // either one through the same lookup; a full path counts as installed only if it is a key too.
    const std::map<std::string, std::string> umuAndWine{
        {"umu-run", "/usr/bin/umu-run"}, {"wine", "/usr/bin/wine"}, {"wine-staging", "/opt/bin/wine-staging"},
        {"/opt/proton/umu-run", "/opt/proton/umu-run"}, {"/opt/wine/bin/wine", "/opt/wine/bin/wine"}};
    const std::map<std::string, std::string> wineOnly{{"wine", "/usr/bin/wine"}};
    const std::map<std::string, std::string> none;
    // The rows hold references to the maps above, so those must stay named locals that outlive the
    // table.
    const struct {
        const char* setting;
        const std::map<std::string, std::string>& installed;
        std::optional<RunnerKind> kind;  // nothing: no runner
        const char* program;
    } cases[] = {
        {"", umuAndWine, RunnerKind::Umu, "/usr/bin/umu-run"},
        {"", wineOnly, RunnerKind::Wine, "/usr/bin/wine"},
        {"", none, std::nullopt, ""},
        {"wine-staging", umuAndWine, RunnerKind::Wine, "/opt/bin/wine-staging"},
        {"/opt/wine/bin/wine", umuAndWine, RunnerKind::Wine, "/opt/wine/bin/wine"},
        {"/opt/proton/umu-run", umuAndWine, RunnerKind::Umu, "/opt/proton/umu-run"},
        // A runner the player named is never swapped for another one.
        {"wine-staging", wineOnly, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The map's size tells the rows apart in a failure: 5 is umuAndWine, 1 is wineOnly, 0 is
        // none.
        SCOPED_TRACE(std::string(c.setting) + " / " + std::to_string(c.installed.size()));
        // Takes the place of the search for installed programs; an empty path means not found.
        const auto find = [&](const std::string& name) {
            const auto found = c.installed.find(name);
            return found == c.installed.end() ? Path() : Path(found->second);
        };
        const RunnerChoice choice = ChooseRunner({.runner = c.setting}, find);
        // Must be an ASSERT, since choice.runner is dereferenced below when a kind is expected.
        ASSERT_EQ(choice.runner.has_value(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(choice.runner->kind, *c.kind);
            EXPECT_EQ(choice.runner->program, Path(c.program));
        } else {
            // What to install or fix, in both languages.
            EXPECT_FALSE(choice.missing.en.empty());
            EXPECT_FALSE(choice.missing.vi.empty());
            EXPECT_NE(choice.missing.en.find(*c.setting ? u"Runner=" : u"install the wine package"),
                      std::u16string::npos);
        }
    }
}

// Whole vectors are compared, so the order counts as well: inherited entries keep their places,
// and the launcher's own follow at the end. The inherited WINEPREFIX is dropped rather than left
// beside the new one.
TEST(RunnerTest, EnvironmentGivesTheFoldersPrefixAndKeepsWhatThePlayerSet) {
    const Path saved = GameFolder;
    GameFolder = "/games/ze";
    const std::vector<std::string> inherited{"HOME=/home/p", "WINEPREFIX=/home/p/.wine", "DISPLAY=:0",
                                             "WINEDEBUG=+relay", "PROTONPATH=/old", "GAMEID=9",
                                             "WAYLAND_DISPLAY=wayland-0"};
    const std::string prefix = "WINEPREFIX=/games/ze/.launcher/wine";
    // GAMEID and PROTONPATH matter to umu alone: plain Wine passes the inherited values on, while
    // umu drops both, sets GAMEID=0 and adds PROTONPATH only when the settings name a Proton.
    // While preparing, Wine loses DISPLAY and WAYLAND_DISPLAY but umu keeps them.
    const struct {
        RunnerKind kind;
        const char* proton;
        bool preparing;
        std::vector<std::string> expected;
    } cases[] = {
        {RunnerKind::Wine, "GE-Proton9-4", false,
         {"HOME=/home/p", "DISPLAY=:0", "WINEDEBUG=+relay", "PROTONPATH=/old", "GAMEID=9",
          "WAYLAND_DISPLAY=wayland-0", prefix, "WINEDLLOVERRIDES=winemenubuilder.exe=d"}},
        // wineboot prepares the prefix without a display, so that no window of its own shows.
        {RunnerKind::Wine, "", true,
         {"HOME=/home/p", "WINEDEBUG=+relay", "PROTONPATH=/old", "GAMEID=9", prefix,
          "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"}},
        {RunnerKind::Umu, "GE-Proton9-4", false,
         {"HOME=/home/p", "DISPLAY=:0", "WINEDEBUG=+relay", "WAYLAND_DISPLAY=wayland-0", prefix, "GAMEID=0",
          "PROTONPATH=GE-Proton9-4", "WINEDLLOVERRIDES=winemenubuilder.exe=d"}},
        {RunnerKind::Umu, "", false,
         {"HOME=/home/p", "DISPLAY=:0", "WINEDEBUG=+relay", "WAYLAND_DISPLAY=wayland-0", prefix, "GAMEID=0",
          "WINEDLLOVERRIDES=winemenubuilder.exe=d"}},
        {RunnerKind::Umu, "", true,
         {"HOME=/home/p", "DISPLAY=:0", "WINEDEBUG=+relay", "WAYLAND_DISPLAY=wayland-0", prefix, "GAMEID=0",
          "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"}},
    };
    for (const auto& c : cases) {
        // The program path is the same for both kinds, so the differences come from the kind, the
        // Proton setting and the preparing flag.
        EXPECT_EQ(RunnerEnvironment({c.kind, "/usr/bin/x"}, {.proton = c.proton}, inherited, c.preparing),
                  c.expected);
    }
    // With nothing inherited, WINEDEBUG gets a default; the cases above show that a player's own
    // +relay stays instead.
    EXPECT_EQ(RunnerEnvironment({RunnerKind::Wine, "/usr/bin/wine"}, {}, {}, false),
              (std::vector<std::string>{prefix, "WINEDEBUG=fixme-all", "WINEDLLOVERRIDES=winemenubuilder.exe=d"}));
    // Reached even after a failed check, because this test uses only EXPECT; an ASSERT above would
    // leave the changed folder to later tests.
    GameFolder = saved;
}

// A program's kind comes from its contents, never from its name.
TEST(RunnerTest, ProgramKindByContents) {
    TempFolder folder;
    std::string farHeader = test::WindowsProgramHeader();
    // The field is four little-endian bytes from 0x3C, so 0x7F in the third puts the offset at
    // 0x7F0000 or more, over 8 million, in a file far shorter than that.
    farHeader[0x3E] = 0x7F;  // e_lfanew far beyond any real header
    const struct {
        const char* name;
        std::string contents;  // "/": a folder
        ProgramKind kind;
        int error;
    } cases[] = {
        {"Main.exe", "\x7f" "ELF\x02\x01\x01", ProgramKind::Native, 0},
        {"Main.exe", "#!/bin/sh\nexit 0\n", ProgramKind::Native, 0},
        {"game.bin", test::WindowsProgramHeader("code"), ProgramKind::Windows, 0},
        {"Main.exe", "MZ" + std::string(100, '\0'), ProgramKind::Other, 0},
        {"Main.exe", farHeader, ProgramKind::Other, 0},
        {"Main.exe", "MZ", ProgramKind::Other, 0},
        {"Main.exe", "", ProgramKind::Other, 0},
        {"Main.exe", "/", ProgramKind::Other, EISDIR},
    };
    for (const auto& c : cases) {
        const Path path = folder / c.name;
        // Most cases share the name Main.exe, and a folder cannot be created where the previous
        // case left a file.
        fs::remove_all(path);
        if (c.contents == "/") {
            fs::create_directory(path);
        } else {
            WriteFile(path, c.contents);
        }
        // Starts as Native so that an expected Other must have been written by the call, even in
        // the folder case, where it also returns an error.
        ProgramKind kind = ProgramKind::Native;
        EXPECT_EQ(ReadProgramKind(path, kind), c.error) << c.contents.size();
        EXPECT_EQ(kind, c.kind) << c.contents.size();
    }
    ProgramKind kind = ProgramKind::Native;
    EXPECT_EQ(ReadProgramKind(folder / "missing", kind), ENOENT);
}

}  // namespace
}  // namespace launcher
