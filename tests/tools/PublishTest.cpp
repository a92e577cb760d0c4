/*
 * Builds small game folders in temporary places, publishes them and checks what lands in the
 * output folder: indexes, copies, packs, mirror addresses, signed releases and roots. The usual
 * path is Options for the source and output folders, PublishTree to write, then ContentIndex
 * compared with text assembled by Line. The output folder carries over between calls in one test,
 * so later calls check republishing over earlier results, and their order matters. ExtractPacks
 * reads packs back with the launcher's own reader and changes the global GameFolder while it does
 * so. The last test runs the ze-publish program for its exit codes and output.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/Signature.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "state/AppState.h"
#include "support/ContentServer.h"
#include "support/TempFolder.h"
#include "update/Packs.h"
#include "update/Release.h"
#include "support/TrustSupport.h"
#include "ze-publish/Publish.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using publish::PublishOptions;
using publish::PublishTree;

// One index line for a file of these bytes.
std::string Line(const std::string& path, const std::string& bytes, HashKind kind = Sha256) {
    // The size counts bytes, not characters: "xin chào" gives 9, since the à takes two bytes in
    // UTF-8. For "Main.exe" holding "MZ" the line is the path, a tab, 2, a tab and the digest.
    return path + "\t" + std::to_string(bytes.size()) + "\t" + HashString(bytes, kind) + "\n";
}

// Source and output are siblings because PublishTree refuses either one inside the other. What is
// not set here keeps its default, so tests that want packs, mirrors or signatures set them on the
// result.
PublishOptions Options(const test::TempFolder& folder) {
    PublishOptions options;
    options.source = folder / "game";
    options.out = folder / "site";
    return options;
}

// Gives the whole text, so comparing it checks the heading, the order of the lines and that no
// further file is listed.
std::string ContentIndex(const test::TempFolder& folder) {
    return test::ReadFile(folder / "site" / "content" / "content-index.txt");
}

// Gives 0 when stat fails, because the struct starts zeroed. Inode numbers identify a file only
// within one file system, so compare only paths that share one, as two paths in the same temporary
// folder do.
ino_t Inode(const Path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Expects PublishTree to fail with a message holding `part`, and to leave no index behind.
void ExpectRefused(const PublishOptions& options, const std::string& part) {
    // ADD_FAILURE does not throw, so the index check below runs either way. An exception that is
    // not a runtime_error passes through and fails the test by itself.
    try {
        PublishTree(options);
        ADD_FAILURE() << "published although " << part;
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
    }
    // This needs an output folder that was never published to: the index of an earlier success
    // would still be there and fail the check. Callers therefore start from a new folder or catch
    // the exception themselves.
    EXPECT_FALSE(fs::exists(options.out / "content" / "content-index.txt")) << part;
}

// Byte order puts "Data/Maps" before "Data/Tiếng" before "Data/empty.bin", as M, T and e have
// rising codes, and "a.txt" after "Main.exe". An order that ignored case or followed a locale
// would differ.
TEST(PublishTest, IndexesEveryFileInByteOrderAndServesItsBytes) {
    const std::string vietnamese = "Data/Tiếng Việt.txt";
    const struct {
        bool sha1;
        HashKind kind;
    } cases[] = {{false, Sha256}, {true, Sha1}};
    for (const auto& c : cases) {
        test::TempFolder folder;
        test::WriteFile(folder / "game" / "Main.exe", "MZ main");
        test::WriteFile(folder / "game" / "a.txt", "lower case sorts after upper case");
        test::WriteFile(folder / "game" / "Data" / "empty.bin", "");
        test::WriteFile(folder / "game" / "Data" / "Maps" / "map 1.dat", "map one");
        test::WriteFile(folder / "game" / vietnamese, "xin chào");
        PublishOptions options = Options(folder);
        options.sha1 = c.sha1;
        publish::PublishProgress last;
        // Each call overwrites the copy, so after publishing `last` holds the final report, whose
        // done counts must have reached the totals.
        options.progress = [&last](const publish::PublishProgress& progress) { last = progress; };

        const publish::PublishSummary summary = PublishTree(options);

        EXPECT_EQ(ContentIndex(folder),
                  "#ZE-CONTENT 1\n" + Line("Data/Maps/map 1.dat", "map one", c.kind) +
                      Line(vietnamese, "xin chào", c.kind) + Line("Data/empty.bin", "", c.kind) +
                      Line("Main.exe", "MZ main", c.kind) +
                      Line("a.txt", "lower case sorts after upper case", c.kind));
        EXPECT_EQ(test::ReadFile(folder / "site" / "content" / vietnamese), "xin chào");
        EXPECT_EQ(test::ReadFile(folder / "site" / "content" / "Data/Maps/map 1.dat"), "map one");
        // An empty file has no bytes to copy but must still exist in the output, since the index
        // lists it with size 0.
        EXPECT_TRUE(fs::is_regular_file(folder / "site" / "content" / "Data" / "empty.bin"));
        EXPECT_FALSE(fs::exists(folder / "site" / "content" / "windows-index.txt"));
        EXPECT_FALSE(fs::exists(folder / "site" / "content-url.txt"));
        EXPECT_FALSE(fs::exists(folder / "site" / ".ze-publish-tmp"));

        // The sum is 7 + 33 + 0 + 7 + 9 = 56. The last term is taken from the string's size
        // because its byte count is larger than its eight characters.
        const int64_t bytes = 7 + 33 + 0 + 7 + std::string("xin chào").size();
        EXPECT_EQ(summary.files, 5);
        EXPECT_EQ(summary.bytes, bytes);
        EXPECT_EQ(last.doneFiles, 5);
        EXPECT_EQ(last.totalFiles, 5);
        EXPECT_EQ(last.doneBytes, bytes);
        EXPECT_EQ(last.totalBytes, bytes);
    }
}

TEST(PublishTest, ListsLauncherFilesInTheirOwnIndex) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "ze-launcher", "launcher");
    test::WriteFile(folder / "game" / "lib" / "helper.so", "helper");
    test::WriteFile(folder / "game" / "Main.exe", "MZ main");
    PublishOptions options = Options(folder);
    // Three entries give two index lines: the leading "./" is dropped and the repeated name is
    // listed once.
    options.launcherFiles = {"ze-launcher", "./lib/helper.so", "ze-launcher"};

    PublishTree(options);

    // Launcher files are served from the same content folder as the game's, but each file is
    // listed in just one of the two indexes.
    EXPECT_EQ(test::ReadFile(folder / "site" / "content" / "windows-index.txt"),
              "#ZE-CLIENT 1\n" + Line("lib/helper.so", "helper") + Line("ze-launcher", "launcher"));
    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Main.exe", "MZ main"));
    EXPECT_EQ(test::ReadFile(folder / "site" / "content" / "ze-launcher"), "launcher");

    // Published again without them, the launcher's index goes and the files join the game's.
    options.launcherFiles.clear();
    PublishTree(options);
    EXPECT_FALSE(fs::exists(folder / "site" / "content" / "windows-index.txt"));
    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Main.exe", "MZ main") +
                                        Line("lib/helper.so", "helper") +
                                        Line("ze-launcher", "launcher"));

    // In turn a file that does not exist, a folder, a path that climbs out of the source and an
    // absolute path. Only the exception is checked, because the index of the publication above is
    // still in place and ExpectRefused would object to it.
    for (const std::string file : {"missing", "lib", "../game/Main.exe", "/abs/ze-launcher"}) {
        options.launcherFiles = {file};
        EXPECT_THROW(PublishTree(options), std::runtime_error) << file;
    }
}

// The rule holds for the top folder only, so Data/config.ini is published like other files, and a
// name in capitals is left out too. Each file left out gives one warning.
TEST(PublishTest, LeavesOutThePlayersSettingsFiles) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "config.ini", "[Game]");
    test::WriteFile(folder / "game" / "LAUNCHER.INI", "[Launcher]");
    test::WriteFile(folder / "game" / "Data" / "config.ini", "a game file");
    PublishOptions options = Options(folder);
    std::vector<std::string> warnings;
    options.warning = [&warnings](const std::string& text) { warnings.push_back(text); };

    PublishTree(options);

    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Data/config.ini", "a game file"));
    EXPECT_FALSE(fs::exists(folder / "site" / "content" / "config.ini"));
    EXPECT_FALSE(fs::exists(folder / "site" / "content" / "LAUNCHER.INI"));
    ASSERT_EQ(warnings.size(), 2u);
    // Sorting makes the checks independent of the order in which the warnings came; the capital L
    // sorts before the lower-case c.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_NE(warnings[0].find("LAUNCHER.INI"), std::string::npos);
    EXPECT_NE(warnings[1].find("config.ini"), std::string::npos);
}

TEST(PublishTest, WritesTheMirrorWithOneFinalSlash) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "Main.exe", "MZ");
    PublishOptions options = Options(folder);
    // Both addresses go to the same output folder, so the second run also rewrites the first one's
    // file. No slash and three slashes both end up as one.
    for (const std::string url :
         {"https://cdn.example.com/game", "https://cdn.example.com/game///"}) {
        options.mirrorUrls = {url};
        PublishTree(options);
        EXPECT_EQ(test::ReadFile(folder / "site" / "content-url.txt"),
                  "https://cdn.example.com/game/\n");
    }
    options.mirrorUrls = {"http://10.0.0.5:8080"};
    PublishTree(options);
    EXPECT_EQ(test::ReadFile(folder / "site" / "content-url.txt"), "http://10.0.0.5:8080/\n");
    // Several mirrors, one per line in the order given: the order launchers prefer them in.
    options.mirrorUrls = {"https://cdn.example.com/game", "http://10.0.0.5:8080/"};
    PublishTree(options);
    EXPECT_EQ(test::ReadFile(folder / "site" / "content-url.txt"),
              "https://cdn.example.com/game/\nhttp://10.0.0.5:8080/\n");

    // Addresses the launcher would ignore are refused before anything is written.
    for (const std::string url : {"ftp://cdn.example.com/", "HTTPS://cdn.example.com/",
                                  "https://cdn example.com/", "https:///", "cdn.example.com"}) {
        // A new folder for each address, because ExpectRefused and the check below need an output
        // without the index and the mirror file of the publications above.
        test::TempFolder other;
        test::WriteFile(other / "game" / "Main.exe", "MZ");
        options = Options(other);
        // In turn another scheme, a scheme in capitals, a space in the host, no host at all and no
        // scheme.
        options.mirrorUrls = {url};
        ExpectRefused(options, "mirror");
        EXPECT_FALSE(fs::exists(other / "site" / "content-url.txt")) << url;
    }
}

TEST(PublishTest, RefusesNamesTheLauncherWouldSkip) {
    // Tabs and line ends separate the fields and lines of an index, so a name holding one would
    // break it; the last two names clash with files the publication itself writes. The message
    // shows control characters as escapes, so a real tab appears as a backslash and a t, while a
    // backslash or an invalid byte stays as it is.
    const struct {
        std::string name;
        std::string shown;  // how the message names the file
    } cases[] = {
        {"Data/a..b", "\"Data/a..b\""},
        {"c:drive", "\"c:drive\""},
        {"back\\slash", "\"back\\slash\""},
        {"tab\there", "\"tab\\there\""},
        {"cr\rname", "\"cr\\rname\""},
        {"Data/lf\nname", "\"Data/lf\\nname\""},
        {"bad\xff.bin", "\"bad\xff.bin\""},
        {"content-index.txt", "\"content-index.txt\""},
        {"windows-index.txt.tmp", "\"windows-index.txt.tmp\""},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        // A good file stands beside the bad one to show that a single bad name stops the whole
        // publication instead of being skipped.
        test::WriteFile(folder / "game" / "Main.exe", "MZ");
        test::WriteFile(folder / "game" / c.name, "x");
        ExpectRefused(Options(folder), "cannot publish " + c.shown);
    }
}

TEST(PublishTest, FollowsLinksToFilesAndRefusesOtherLinks) {
    test::TempFolder folder;
    test::WriteFile(folder / "elsewhere" / "shared.pak", "shared");
    test::WriteFile(folder / "game" / "Main.exe", "MZ");
    fs::create_symlink(folder / "elsewhere" / "shared.pak", folder / "game" / "shared.pak");
    // The index takes the name from the link and the size and digest from the file it points to.
    // The served file is an ordinary one, so it does not depend on the target's place.
    PublishTree(Options(folder));
    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Main.exe", "MZ") +
                                        Line("shared.pak", "shared"));
    EXPECT_FALSE(fs::is_symlink(folder / "site" / "content" / "shared.pak"));
    EXPECT_EQ(test::ReadFile(folder / "site" / "content" / "shared.pak"), "shared");

    const struct {
        Path target;
        std::string part;
    } cases[] = {
        {folder / "elsewhere", "\"folder\": it is a link to a folder"},
        {folder / "nowhere", "\"folder\": it is a link to nothing"},
    };
    for (const auto& c : cases) {
        test::TempFolder other;
        test::WriteFile(other / "game" / "Main.exe", "MZ");
        fs::create_symlink(c.target, other / "game" / "folder");
        ExpectRefused(Options(other), c.part);
    }
}

TEST(PublishTest, RefusesToPublishIntoItself) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "Main.exe", "MZ");
    PublishOptions options = Options(folder);
    // The source itself, a folder inside it, and the source spelled with a final "." which a plain
    // comparison of the two texts would miss.
    for (const Path& out : {folder / "game", folder / "game" / "site", folder / "game" / "."}) {
        options.out = out;
        ExpectRefused(options, "is inside SOURCE");
    }
    // The opposite nesting: a source inside OUT/content lies where publishing replaces files and
    // removes those no index lists. The first file is put there by hand, so no index exists yet.
    options.out = folder / "site";
    options.source = folder / "site" / "content";
    test::WriteFile(folder / "site" / "content" / "Main.exe", "MZ");
    ExpectRefused(options, "is inside OUT/content");
    options.source = folder / "missing";
    options.out = folder / "other";
    ExpectRefused(options, "SOURCE is not a folder");
}

TEST(PublishTest, RepublishesOnlyWhatChanged) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "Main.exe", "MZ one");
    test::WriteFile(folder / "game" / "Data" / "old.pak", "old");
    test::WriteFile(folder / "game" / "Sounds", "a file that becomes a folder");
    test::WriteFile(folder / "game" / "keep.dat", "kept");
    const PublishOptions options = Options(folder);
    PublishTree(options);
    const Path served = folder / "site" / "content";

    const std::string index = ContentIndex(folder);
    // With nothing changed, the four files count as unchanged and the index comes out byte for
    // byte the same.
    const publish::PublishSummary same = PublishTree(options);
    EXPECT_EQ(same.unchanged, 4);
    EXPECT_EQ(ContentIndex(folder), index);

    // Files replaced as build tools do (a new file moved in), one removed, one folder in place of a
    // file, and a stray file in OUT that no index lists.
    test::WriteFile(folder / "new.exe", "MZ two, longer");
    // The rename swaps in a different file under the old name, so the change has to be noticed
    // without an edit to the file that was published.
    fs::rename(folder / "new.exe", folder / "game" / "Main.exe");
    fs::remove(folder / "game" / "Data" / "old.pak");
    // The old file must go before a folder can take its name. The output then holds a file where
    // the new tree needs a folder, and publishing has to clear it first.
    fs::remove(folder / "game" / "Sounds");
    test::WriteFile(folder / "game" / "Sounds" / "hit.wav", "hit");
    test::WriteFile(served / "stray.txt", "stray");
    const publish::PublishSummary changed = PublishTree(options);

    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Main.exe", "MZ two, longer") +
                                        Line("Sounds/hit.wav", "hit") + Line("keep.dat", "kept"));
    // Only keep.dat counts: Main.exe has new bytes and Sounds/hit.wav is new.
    EXPECT_EQ(changed.unchanged, 1);
    EXPECT_EQ(test::ReadFile(served / "Main.exe"), "MZ two, longer");
    EXPECT_EQ(test::ReadFile(served / "Sounds" / "hit.wav"), "hit");
    // The folder goes together with its last file, so no empty folders build up in the output.
    EXPECT_FALSE(fs::exists(served / "Data"));
    EXPECT_FALSE(fs::exists(served / "stray.txt"));
    // Cleaning the output must not reach into the source.
    EXPECT_EQ(test::ReadFile(folder / "game" / "keep.dat"), "kept");
}

// What is served is a copy: a source file edited in place after publishing (same inode, same size)
// changes nothing a client fetches, so the index's digest stays true until the next publication.
TEST(PublishTest, ServesCopiesThatEditingTheSourceLeavesAlone) {
    test::TempFolder folder;
    const Path source = folder / "game" / "Data" / "a.pak";
    const Path served = folder / "site" / "content" / "Data" / "a.pak";
    test::WriteFile(source, "original bytes");
    PublishTree(Options(folder));
    // Different inodes rule out a hard link, through which an edit of the source would show in the
    // served file at once.
    EXPECT_NE(Inode(served), Inode(source));
    {
        // Opening for both reading and writing does not cut the file short, so "modified"
        // overwrites the eight bytes of "original" and the file keeps its inode and its 14 bytes.
        std::fstream edit(source, std::ios::in | std::ios::out | std::ios::binary);
        edit << "modified";
    }
    EXPECT_EQ(test::ReadFile(source), "modified bytes");
    EXPECT_EQ(test::ReadFile(served), "original bytes");

    // A tree published by hard links, as earlier publications made it, is served as copies from
    // the next publication on, with the digest of the bytes served.
    fs::remove(served);
    fs::create_hard_link(source, served);
    PublishTree(Options(folder));
    EXPECT_NE(Inode(served), Inode(source));
    EXPECT_EQ(test::ReadFile(served), "modified bytes");
    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Data/a.pak", "modified bytes"));
}

// Copies are made when OUT sits on another file system; they keep the source's time, so a second
// publication keeps them.
TEST(PublishTest, CopiesAcrossFileSystems) {
    test::TempFolder folder;
    struct stat here {}, shm {};
    // Two paths are on different file systems when their device numbers differ. Without a second
    // one the test has nothing to show and is skipped.
    if (::stat(folder.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    std::string pattern = "/dev/shm/ze-publish-XXXXXX";
    // mkdtemp replaces the six X in place, hence the writable buffer; `pattern` holds the real
    // folder name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const Path out = pattern;
    test::WriteFile(folder / "game" / "Data" / "a.pak", "pack of bytes");
    PublishOptions options = Options(folder);
    options.out = out;

    PublishTree(options);
    EXPECT_EQ(test::ReadFile(out / "content" / "Data" / "a.pak"), "pack of bytes");
    EXPECT_EQ(PublishTree(options).unchanged, 1);
    // The new text is 11 bytes instead of 13, so the change shows in the size even if both writes
    // got the same time.
    test::WriteFile(folder / "game" / "Data" / "a.pak", "other bytes");
    EXPECT_EQ(PublishTree(options).unchanged, 0);
    EXPECT_EQ(test::ReadFile(out / "content" / "Data" / "a.pak"), "other bytes");
    // This folder lies outside the TempFolder, which therefore does not remove it.
    fs::remove_all(out);
}

// The packs of OUT as the launcher reads them: each file extracted into `game` with the index's
// digests wanted. Gives the names in list order and the paths in pack order.
std::pair<std::vector<std::string>, std::vector<std::string>> ExtractPacks(const Path& site,
                                                                           const Path& game) {
    PackWanted wanted;
    for (const std::string index : {"content-index.txt", "windows-index.txt"}) {
        const std::vector<std::string> lines = ReadLines(site / "content" / index);
        // Starts at 1 to pass over the heading line.
        for (size_t i = 1; i < lines.size(); ++i) {
            const size_t tab = lines[i].find('\t');
            const size_t lastTab = lines[i].rfind('\t');
            // stoll starts after the first tab and stops at the second. In "Main.exe", tab, 7,
            // tab, digest, the first tab is at 8, so it reads 7 from position 9 on. Names cannot
            // hold tabs, which keeps this split reliable.
            wanted[lines[i].substr(0, tab)] = {lines[i].substr(lastTab + 1),
                                               std::stoll(lines[i].substr(tab + 1))};
        }
    }
    // The reader extracts below the global GameFolder, so it is pointed at `game` and put back at
    // the end. The checks in between are EXPECTs, which do not leave the function early.
    const Path saved = GameFolder;
    GameFolder = game;
    CreateFolders(game);
    std::vector<std::string> names, paths;
    const std::string list = test::ReadFile(site / "content" / "packs" / "packs.txt");
    EXPECT_EQ(list.rfind("#ZE-PACKS 1\n", 0), 0u);
    for (const PackInfo& pack : ParsePackList(list)) {
        const std::string bytes = test::ReadFile(site / "content" / "packs" / pack.name);
        EXPECT_EQ(pack.size, static_cast<int64_t>(bytes.size())) << pack.name;
        // The list line must match the pack file as it is on disk: its name, its size and the
        // digest of all its bytes.
        EXPECT_NE(list.find(pack.name + "\t" + std::to_string(pack.size) + "\t" +
                            HashString(bytes, Sha256) + "\n"),
                  std::string::npos);
        PackDigests results;
        PackReader reader(wanted, results);
        // The whole pack goes in with one call; Complete then tells whether it ended where its
        // contents said, and there must be one digest for each file in it.
        reader.Feed(bytes.data(), bytes.size());
        EXPECT_TRUE(reader.Complete()) << pack.name;
        EXPECT_EQ(results.size(), reader.FileCount()) << pack.name;
        names.push_back(pack.name);
        const std::vector<std::string> lines = ReadLines(site / "content" / "packs" / pack.name);
        // A pack opens with a heading line, then one line for each file starting with its path,
        // then an empty line before the files' bytes. Stopping at the empty line keeps those bytes
        // from being read as paths.
        for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
            paths.push_back(lines[i].substr(0, lines[i].find('\t')));
        }
    }
    GameFolder = saved;
    return {names, paths};
}

// Looks at one level only. A set is used because a directory is walked in no fixed order.
std::set<std::string> FolderNames(const Path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(PublishTest, WritesPacksThatCarryEveryFile) {
    test::TempFolder folder;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Data/big.pak", std::string(2500, 'b')}, {"Data/empty.bin", ""},
        {"Data/one.bin", std::string(600, '1')},  {"Data/two.bin", std::string(500, '2')},
        {"Main.exe", "MZ main"},                  {"ze-launcher", "launcher"},
    };
    for (const auto& [path, bytes] : files) test::WriteFile(folder / "game" / path, bytes);
    PublishOptions options = Options(folder);
    options.launcherFiles = {"ze-launcher"};
    // big.pak with 2,500 bytes exceeds the limit and gets a pack without other data. one.bin fills
    // 600, and two.bin would bring that to 1,100, so it starts the third pack, which ends at 500 +
    // 7 + 8 = 515 bytes with Main.exe and ze-launcher.
    options.packBytes = 1000;

    const publish::PublishSummary summary = PublishTree(options);
    const auto [names, paths] = ExtractPacks(folder / "site", folder / "installed");

    // Packs of at most 1,000 bytes of files unless one file is larger, in index order.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(summary.packs, 3);
    EXPECT_EQ(summary.packsWritten, 3);
    EXPECT_EQ(paths, (std::vector<std::string>{"Data/big.pak", "Data/empty.bin", "Data/one.bin",
                                               "Data/two.bin", "Main.exe", "ze-launcher"}));
    for (const auto& [path, bytes] : files) {
        EXPECT_EQ(test::ReadFile(folder / "installed" / path), bytes) << path;
    }
    // Comparing the whole folder shows that it holds the listed packs and the list, with no
    // temporary or outdated file left.
    std::set<std::string> served(names.begin(), names.end());
    served.insert("packs.txt");
    EXPECT_EQ(FolderNames(folder / "site" / "content" / "packs"), served);

    // Published again, unchanged packs stay as they are; a changed file gives its pack a new name
    // and the old one goes.
    const std::string list = test::ReadFile(folder / "site" / "content" / "packs" / "packs.txt");
    EXPECT_EQ(PublishTree(options).packsWritten, 0);
    EXPECT_EQ(test::ReadFile(folder / "site" / "content" / "packs" / "packs.txt"), list);
    test::WriteFile(folder / "game" / "Main.exe", "MZ main, new");
    // Main.exe sits in the third pack, which grows to 520 bytes and stays within the limit, so the
    // borders do not move and one new pack is enough.
    EXPECT_EQ(PublishTree(options).packsWritten, 1);
    const auto [newNames, newPaths] = ExtractPacks(folder / "site", folder / "again");
    EXPECT_EQ(newNames[0], names[0]);
    EXPECT_NE(newNames[2], names[2]);
    EXPECT_EQ(test::ReadFile(folder / "again" / "Main.exe"), "MZ main, new");
    served = {newNames.begin(), newNames.end()};
    served.insert("packs.txt");
    EXPECT_EQ(FolderNames(folder / "site" / "content" / "packs"), served);

    // Without packs the folder goes; with packs, a game file of that name is refused.
    options.packBytes = 0;
    PublishTree(options);
    EXPECT_FALSE(fs::exists(folder / "site" / "content" / "packs"));
    test::WriteFile(folder / "game" / "packs" / "mine.bin", "x");
    // With packs off the name "packs/" is free for game files, so this must succeed; the same tree
    // is refused once packs are on.
    PublishTree(options);
    options.packBytes = 1000;
    // ExpectRefused does not fit here, because the publication just above left an index in the
    // output.
    try {
        PublishTree(options);
        ADD_FAILURE() << "published a game file into the packs' folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot publish \"packs/mine.bin\""),
                  std::string::npos)
            << error.what();
    }
}

TEST(PublishTest, SignsWhatItServesWithAGrowingNumber) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "Main.exe", "MZ");
    test::WriteFile(folder / "game" / "ze-launcher", "ELF");
    PublishOptions options = Options(folder);
    options.launcherFiles = {"ze-launcher"};
    options.mirrorUrls = {"https://cdn.example/game"};
    options.packBytes = 1000;
    test::SignForDevelopment(options);
    options.signing.releaseNumber = 40;
    options.signing.expiresDays = 2;
    EXPECT_EQ(PublishTree(options).release, 40);
    const Path document = folder / "site" / "content" / "release.txt";
    const Release release = VerifyRelease(test::ReadFile(document), test::DevelopmentRoot().release);
    EXPECT_EQ(release.number, 40);
    // Two days are 172,800 seconds; the margin of a minute allows for the time that passes between
    // signing and checking.
    EXPECT_NEAR(static_cast<double>(release.expires - std::time(nullptr)), 2 * 86400.0, 60.0);
    std::vector<std::string> listed;
    for (const auto& [path, file] : release.files) {
        listed.push_back(path);
        // The release lists paths from the site's root with a leading slash. It has to go, since
        // joining an absolute path would replace the folder instead of extending it.
        const Path served = folder / "site" / path.substr(1);
        EXPECT_EQ(file.size, static_cast<int64_t>(fs::file_size(served))) << path;
        EXPECT_EQ(file.sha256, HashFile(served, Sha256)) << path;
    }
    // The release signs the lists, not the game files: Main.exe and ze-launcher are covered
    // through the digests in the indexes, and the packs through packs.txt.
    EXPECT_EQ(listed, (std::vector<std::string>{"/content-url.txt", "/content/content-index.txt",
                                                "/content/packs/packs.txt",
                                                "/content/windows-index.txt"}));

    // A number that does not grow, or a key that cannot sign, stops the publication before
    // anything is written.
    const auto refusal = [&] {
        try {
            PublishTree(options);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("(published)");
    };
    // Changing the file first gives each refused run something to write, so the old "MZ" still
    // being served at the end proves that none of them touched the output.
    test::WriteFile(folder / "game" / "Main.exe", "MZ2");
    options.signing.releaseNumber = 40;
    EXPECT_EQ(refusal(), "the release number must grow: 40 is not above the last release, 40");
    // 0 stands for no number given, which gets past the check for growth and lets the key be what
    // fails.
    options.signing.releaseNumber = 0;
    options.signing.releaseKeys = {folder / "no-such.key"};
    EXPECT_NE(refusal().find("cannot read the signing key"), std::string::npos);
    // A readable key file of the wrong half: it holds the public key, so it cannot sign.
    test::WriteFile(folder / "public.pem", MakeSigningKeyPair().publicKeyPem);
    options.signing.releaseKeys = {folder / "public.pem"};
    EXPECT_NE(refusal().find("not an Ed25519 private key in PEM form"), std::string::npos);
    EXPECT_EQ(test::ReadFile(folder / "site" / "content" / "Main.exe"), "MZ");
    EXPECT_EQ(ReleaseNumberOf(test::ReadFile(document)), 40);

    // Without a number the next release takes the time, which is far above 40; an unsigned
    // publication takes the release away, since it would no longer match.
    options.signing = test::DevelopmentSigning();
    EXPECT_GE(PublishTree(options).release, std::time(nullptr) - 60);
    options.signing = {};
    PublishTree(options);
    EXPECT_FALSE(fs::exists(document));
    EXPECT_FALSE(fs::exists(folder / "site" / "content" / "timestamp.txt"));
}

// The release as an older launcher checks it: the last line signs everything before it.
bool OlderLauncherAccepts(const std::string& document) {
    // The document must hold at least one signature line. Searching from the end finds the last
    // one, and the earlier signatures count as part of the text it signs.
    const size_t last = document.rfind("signature\t");
    // "signature" and its tab are 10 characters, and the 128 hex digits after them are the 64
    // bytes of an Ed25519 signature.
    const std::string signature = FromHex(document.substr(last + 10, 128));
    return VerifyRawSignature(RawPublicKey(test::DevelopmentReleaseKey()), document.substr(0, last), signature);
}

TEST(PublishTest, ServesEachReleaseAsObjectsThatNoLaterReleaseRewrites) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "Main.exe", "MZ");
    test::WriteFile(folder / "game" / "Data" / "a.pak", std::string(5000, 'a'));
    PublishOptions options = Options(folder);
    options.packBytes = 1000;
    options.chunks = true;
    options.mirrorUrls = {"https://cdn.example/game"};
    test::SignForDevelopment(options);
    const Path site = folder / "site";
    PublishTree(options);
    const Release first = test::ServedRelease(site);

    // Everything the release vouches for is an object named by its digest.
    std::map<Path, std::string> objects;
    // Checks that the object's bytes hash to its own name, with the hash kind taken from the
    // digest, and keeps them in `objects` for the comparison after the next release.
    const auto object = [&](const std::string& digest) {
        const Path file = test::ObjectFile(site, digest);
        EXPECT_EQ(HashFile(file, KindOfDigest(digest)), digest) << file;
        objects[file] = test::ReadFile(file);
    };
    // Follows the chain a client would: the timestamp names the release, the release its lists,
    // and the lists name the files and packs.
    object(test::ServedTimestamp(site).release.sha256);
    for (const auto& [path, listed] : first.files) object(listed.sha256);
    for (const std::string& line : ReadLines(site / "content/content-index.txt")) {
        // The heading has no tab and so carries no digest.
        if (line.find('\t') != std::string::npos) object(line.substr(line.rfind('\t') + 1));
    }
    for (const PackInfo& pack : ParsePackList(test::ReadFile(site / "content/packs/packs.txt"))) object(pack.digest);
    EXPECT_EQ(test::ReadFile(site / "content/root/1.txt"), test::ReadFile(Path(ZE_ROOT_DEV_FOLDER) / "1.txt"));
    // Older launchers read the same release at its old place, under one key.
    EXPECT_TRUE(OlderLauncherAccepts(test::ReadFile(site / "content/release.txt")));

    // The next release leaves every object of this one as it was.
    test::WriteFile(folder / "game" / "Data" / "a.pak", std::string(6000, 'b'));
    // The new a.pak changes its own object and also its pack, the index and the release above
    // them. The old objects must stay for clients still reading the first release.
    PublishTree(options);
    for (const auto& [file, bytes] : objects) EXPECT_EQ(test::ReadFile(file), bytes) << file;
    // The two runs use the same options, so the number has to grow without being set here.
    EXPECT_GT(test::ServedRelease(site).number, first.number);

    // A new timestamp for the same release, from the online key alone.
    const Timestamp before = test::ServedTimestamp(site);
    EXPECT_GT(publish::SignTimestamp(site, {ZE_TIMESTAMP_DEV_KEY}, 2), before.version);
    // Only the version and the expiry move on; the timestamp still names the same release by its
    // digest.
    EXPECT_EQ(test::ServedTimestamp(site).release.sha256, before.release.sha256);
    EXPECT_NEAR(static_cast<double>(test::ServedTimestamp(site).expires - std::time(nullptr)), 2 * 86400.0, 60.0);
    // One that would outlive the root's week is not signed: launchers would refuse it.
    EXPECT_THROW(publish::SignTimestamp(site, {ZE_TIMESTAMP_DEV_KEY}, 8), std::runtime_error);

    // Pruning to the last release removes what only the first named, and nothing the last needs.
    const publish::PruneSummary pruned = publish::PruneObjects(site, 1);
    EXPECT_GT(pruned.removed, 0);
    // The first release's index named the old a.pak, so its digest differs from the current one
    // and no kept release needs it.
    EXPECT_FALSE(fs::exists(test::ObjectFile(site, first.Find("/content/content-index.txt")->sha256)));
    const Release last = test::ServedRelease(site);
    for (const auto& [path, listed] : last.files) EXPECT_TRUE(fs::exists(test::ObjectFile(site, listed.sha256))) << path;
    EXPECT_TRUE(fs::exists(test::ObjectFile(site, HashString(std::string(6000, 'b'), Sha256))));
    // "MZ" belongs to both releases, so being named by the removed one is no reason to delete it.
    EXPECT_TRUE(fs::exists(test::ObjectFile(site, HashString("MZ", Sha256))));

    // Without the legacy tree, only the objects, the chunk store, the roots and the timestamp stay.
    options.signing.legacy = false;
    PublishTree(options);
    for (const char* gone : {"content/Main.exe", "content/Data/a.pak", "content/content-index.txt",
                             "content/release.txt", "content/packs/packs.txt", "content/chunks/chunks.txt"}) {
        EXPECT_FALSE(fs::exists(site / gone)) << gone;
    }
    for (const auto& [path, listed] : test::ServedRelease(site).files) {
        EXPECT_TRUE(fs::exists(test::ObjectFile(site, listed.sha256))) << path;
    }
    EXPECT_TRUE(fs::exists(site / "content/root/1.txt"));
}

TEST(PublishTest, MakesAndSignsRoots) {
    test::TempFolder folder;
    const Root root = test::DevelopmentRoot();
    EXPECT_EQ(publish::PublicKeyHex(ZE_ROOT_DEV_KEY), ToHex(root.root.keys[0]));
    // A root written by hand, signed by two parties one after the other.
    Root next = root;
    next.version = 2;
    const test::FreshRole other = test::MakeRole(1, 1);
    next.root.keys.push_back(other.role.keys[0]);
    test::WriteFile(folder / "roots" / "2.txt", RootText(next));
    test::WriteFile(folder / "other.key", other.privateKeys[0]);
    // Signing adds to the file in place, so each party needs just its own key and the second call
    // must keep the first signature.
    publish::SignRootFile(folder / "roots" / "2.txt", {ZE_ROOT_DEV_KEY});
    publish::SignRootFile(folder / "roots" / "2.txt", {folder / "other.key"});
    // The new root is checked against the one before it and then brings both keys.
    EXPECT_EQ(VerifyNextRoot(root, test::ReadFile(folder / "roots" / "2.txt")).root.keys.size(), 2u);

    test::WriteFile(folder / "roots" / "1.txt", test::ReadFile(Path(ZE_ROOT_DEV_FOLDER) / "1.txt"));
    publish::PublishRoots(folder / "site", folder / "roots");
    EXPECT_EQ(test::ReadFile(folder / "site/content/root/2.txt"), test::ReadFile(folder / "roots" / "2.txt"));
    // A published root never changes.
    next.expires += 1;
    test::WriteFile(folder / "roots" / "2.txt", AppendSignatures(RootText(next), std::vector<std::string>{test::DevelopmentRootKey()}));
    EXPECT_THROW(publish::PublishRoots(folder / "site", folder / "roots"), std::runtime_error);
    // A root written without an expiry gets one a year ahead before its first signature.
    Root third = next;
    third.version = 3;
    std::string text = RootText(third);
    // Cuts from "expires" up to and including its line end; without the + 1 an empty line would
    // stay behind.
    text.erase(text.find("expires\t"), text.find('\n', text.find("expires\t")) + 1 - text.find("expires\t"));
    test::WriteFile(folder / "roots" / "3.txt", text);
    publish::SignRootFile(folder / "roots" / "3.txt", {ZE_ROOT_DEV_KEY});
    const std::string signedRoot = test::ReadFile(folder / "roots" / "3.txt");
    // The signatures are split off first, because the root's text alone is parsed. value() throws
    // if the file does not split, which fails the test.
    const Root read = ReadRootText(SplitSignatures(signedRoot).value().text);
    EXPECT_NEAR(static_cast<double>(read.expires - std::time(nullptr)), 365 * 86400.0, 60.0);
    // Adding the expiry must leave the keys and the rest of the role as written.
    EXPECT_EQ(read.root, third.root);
    // Nor is a text that is not a root signed.
    test::WriteFile(folder / "roots" / "3.txt", "#ZE-ROOT 1\nversion\t3\n");
    EXPECT_THROW(publish::SignRootFile(folder / "roots" / "3.txt", {ZE_ROOT_DEV_KEY}), std::runtime_error);
}

TEST(PublishTest, CommandLineExitCodes) {
    test::TempFolder folder;
    test::WriteFile(folder / "game" / "Main.exe", "MZ");
    // A name that cannot be published lets well-formed arguments still end in a failed run.
    test::WriteFile(folder / "game" / "bad:name", "x");
    const std::string program = std::string(ZE_BINARY_DIR) + "/ze-publish";
    const std::string game = (folder / "game").string();
    const std::string site = (folder / "site").string();
    const std::string quiet = " >/dev/null 2>&1";
    // 2 means the arguments cannot be used, 1 that they were accepted but the work failed. "--sign
    // k --expires 0" gives 2, so the bad number is reported rather than a failure to read k.
    // "--packs 0" is refused here, although packBytes 0 turns packs off in the options.
    const struct {
        std::string arguments;
        int code;
    } cases[] = {
        {"", 2},
        {game, 2},
        {game + " " + site + " --launcher", 2},
        {game + " " + site + " --packed", 2},
        {game + " " + site + " --packs", 2},
        {game + " " + site + " --packs 0", 2},
        {game + " " + site + " --packs 1M", 2},
        {game + " " + site + " --release 5", 2},
        {game + " " + site + " --sign k --expires 0", 2},
        {game + " " + site + " --sign k --release -1", 2},
        {"--renew " + site, 2},
        {"--renew k " + site + " --expires 0", 2},
        {"--renew " + std::string(ZE_RELEASE_DEV_KEY) + " " + site, 1},
        {game + " " + site, 1},
    };
    for (const auto& c : cases) {
        const int status = std::system((program + " " + c.arguments + quiet).c_str());
        // system gives a wait status, from which an exit code can be taken only if the program
        // ended by itself.
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.arguments;
    }
    // With the bad name gone, the same folder publishes one file.
    fs::remove(folder / "game" / "bad:name");
    const std::string log = (folder / "log.txt").string();
    const int status =
        std::system((program + " " + game + " " + site + " --sha1 >" + log + " 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Two bytes round to 0.0 MB, and a count of one must read "1 file", not "1 files".
    EXPECT_NE(test::ReadFile(log).find("published 1 file, 0.0 MB in "), std::string::npos)
        << test::ReadFile(log);
    EXPECT_EQ(ContentIndex(folder), "#ZE-CONTENT 1\n" + Line("Main.exe", "MZ", Sha1));
    // The output already holds this file from the run before, but no packs, so the one pack counts
    // as written.
    std::system((program + " " + game + " " + site + " --packs 1000 >" + log + " 2>&1").c_str());
    EXPECT_NE(test::ReadFile(log).find("published 1 file, 0.0 MB and 1 pack (1 written) in "),
              std::string::npos)
        << test::ReadFile(log);
}

}  // namespace
}  // namespace launcher
