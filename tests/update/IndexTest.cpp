/*
 * Checks how the text of a file index becomes a list of entries, and which lines never get that
 * far. Most tests build an index in memory and push it through the parser in small pieces, then
 * compare the surviving paths, sizes and digests, or the error text. A wrong header or an
 * unreadable size fails the whole text, while a bad path, digest or line shape drops just that
 * line. The last test covers the helpers that place an entry on disk and recognise special files.
 * Tests that change the global language or game folder put the old value back.
 */
#include <gtest/gtest.h>

#include "services/Errors.h"
#include "state/AppState.h"
#include "update/Index.h"

namespace launcher {
namespace {

// Only length and alphabet matter here: the parser takes 40 or 64 hex digits as a digest, and
// nothing is hashed.
const std::string Sha1(40, 'a');
const std::string Sha256(64, 'b');

// Parses a whole text fed in pieces of `piece` bytes.
std::vector<Entry> Parse(const std::string& text, size_t piece = 7,
                         std::string_view magic = ContentIndexMagic) {
    IndexParser parser(magic);
    // An empty text never reaches Feed, so its missing header has to be reported by Finish.
    for (size_t i = 0; i < text.size(); i += piece) {
        parser.Feed(text.data() + i, std::min(piece, text.size() - i));
    }
    return parser.Finish();
}

std::vector<std::string> Paths(const std::vector<Entry>& entries) {
    std::vector<std::string> paths;
    for (const Entry& e : entries) paths.push_back(e.path);
    return paths;
}

// Turns the outcome into one comparable string. The text of a ShownError follows
// InterfaceLanguage, so a caller that expects such a message must set the language first.
std::string Message(const std::string& text) {
    try {
        Parse(text);
    } catch (const ShownError& e) {
        return ToUtf8(Shown(e.text));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(IndexTest, ChecksTheHeader) {
    const UiLanguage saved = InterfaceLanguage;
    InterfaceLanguage = UiLanguage::English;
    const std::string unknown = "the server's data index is missing or unknown";
    // A byte order mark before the magic, another version, the other index's magic and a missing
    // version all count as unknown.
    for (const char* header : {"", "\xEF\xBB\xBF#ZE-CONTENT 1", "#ZE-CONTENT 2", "#ZE-CLIENT 1", "#ZE-CONTENT"}) {
        EXPECT_EQ(Message(std::string(header) + "\nMain.exe\t1\t" + Sha1 + "\n"), unknown) << header;
    }
    // The header only has to begin with the magic, which is why "#ZE-CONTENT 10 more" passes. The
    // entry line has no LF, so Finish must still deliver it.
    for (const char* header : {"#ZE-CONTENT 1", "#ZE-CONTENT 1\r", "#ZE-CONTENT 1  ", "#ZE-CONTENT 10 more"}) {
        EXPECT_EQ(Parse(std::string(header) + "\nMain.exe\t1\t" + Sha1).size(), 1u) << header;
    }
    // A header with nothing after it is a valid, empty index, not an error.
    EXPECT_EQ(Parse("#ZE-CONTENT 1").size(), 0u);
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(Message(""), "server không có danh sách dữ liệu hợp lệ");
    InterfaceLanguage = saved;
    EXPECT_EQ(Parse("#ZE-CLIENT 1\nx\t1\t" + Sha1, 3, ClientIndexMagic).size(), 1u);
}

TEST(IndexTest, ReadsEntriesAndSkipsUnsafeOrMalformedLines) {
    // Five lines survive. " 77xyz" reads as 77, because leading blanks are skipped and reading
    // stops at the first non-digit; "-0" reads as 0 and stays, while "-1" is dropped. "a..b" goes
    // too, though its dots are not a segment of their own. The explicit length 8 keeps the NUL
    // inside the name; without it the string would end at "nul".
    const std::string text = "#ZE-CONTENT 1\r\n"
                             "Main.exe\t1024\t" + Sha1 + "\r\n"
                             "\r\n"
                             "Data/Maps/World1.map\t 77xyz\t" + Sha256 + "\n"
                             "Data\\Sub\\File.BIN\t5\t" + std::string(40, 'F') + "\n"
                             "negative\t-1\t" + Sha1 + "\n"
                             "zero\t-0\t" + Sha1 + "\n"
                             "../evil\t1\t" + Sha1 + "\n"
                             "a/../evil\t1\t" + Sha1 + "\n"
                             "a..b\t1\t" + Sha1 + "\n"
                             "C:evil\t1\t" + Sha1 + "\n"
                             "/etc/passwd\t1\t" + Sha1 + "\n"
                             "\\evil\t1\t" + Sha1 + "\n"
                             "\t1\t" + Sha1 + "\n"
                             + std::string("nul\0name", 8) + "\t1\t" + Sha1 + "\n"
                             "short\t1\t" + std::string(39, 'a') + "\n"
                             "long\t1\t" + std::string(41, 'a') + "\n"
                             "long256\t1\t" + std::string(65, 'a') + "\n"
                             "notHex\t1\t" + std::string(39, 'a') + "g\n"
                             "extraTab\t1\t" + Sha1 + "\tx\n"
                             "noSecondTab\t1\n"
                             "nothingAfterTab\t\n"
                             "noTab\n"
                             "Main.exe\t5\t" + Sha1;  // duplicates are kept; the last line has no LF
    // One-byte pieces split every CRLF and every field, and the whole text at once splits none;
    // the result must not depend on it.
    for (size_t piece : {size_t{1}, size_t{5}, text.size()}) {
        const auto entries = Parse(text, piece);
        EXPECT_EQ(Paths(entries), (std::vector<std::string>{"Main.exe", "Data/Maps/World1.map",
                                                            "Data\\Sub\\File.BIN", "zero", "Main.exe"}));
        // Stops the test here on a wrong count, since the indexing below would run past the end.
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[0].size, 1024);
        EXPECT_EQ(entries[0].hash, Sha1);
        EXPECT_EQ(entries[1].size, 77);
        EXPECT_EQ(entries[1].hash, Sha256);
        EXPECT_EQ(entries[2].size, 5);
        EXPECT_EQ(entries[3].size, 0);
        EXPECT_EQ(entries[4].size, 5);
    }
}

// One rule for every spelling of a path: an empty or "." segment, whichever separator surrounds
// it, is refused as ".." is, so no line names the settings files or another line's file through
// a detour.
TEST(IndexTest, RefusesEmptyAndDotSegments) {
    for (const char* path : {"./config.ini", ".//launcher.ini", "Data/./../config.ini", ".\\config.ini",
                             "Data/./a.bin", "Data//a.bin", "Data\\\\a.bin", "Data/.\\a.bin", "Data/.",
                             "Data/", "Data\\", ".", "/", "//x", "\\x", ""}) {
        EXPECT_FALSE(IsSafeEntryPath(path)) << path;
        EXPECT_TRUE(Parse("#ZE-CONTENT 1\n" + std::string(path) + "\t1\t" + Sha1 + "\n").empty()) << path;
    }
    // Dots within a longer name are fine: only a segment that is exactly "." is refused, so
    // ".hidden" and "x." pass.
    for (const char* path : {"config.ini", ".hidden", "Data/.hidden/a.bin", "Data/a.b", "a\\b/c", "x."}) {
        EXPECT_TRUE(IsSafeEntryPath(path)) << path;
    }
    // Parsing keeps a path's backslashes; PlaceOf gives the form with "/" throughout, so both
    // spellings lead to one place.
    EXPECT_EQ(PlaceOf({"Data\\Sub/a.bin", 0, Sha1}), "Data/Sub/a.bin");
}

// The launcher's own state and temporary files are never game files, so no index can have them
// overwritten or deleted.
TEST(IndexTest, SkipsTheLaunchersOwnFiles) {
    for (const char* path : {".launcher-index", ".packs-done", ".launcher/news.json", ".launcher\\release",
                             ".launcherX", "Main.exe.part", "Data/a.bin.tmp", "Data\\a.old", "b.old"}) {
        EXPECT_TRUE(IsLauncherOwnPath(path)) << path;
        EXPECT_TRUE(Parse("#ZE-CONTENT 1\n" + std::string(path) + "\t1\t" + Sha1 + "\n").empty()) << path;
    }
    // The ".launcher" prefix counts only at the start of the path, the endings only at its very
    // end, and ".packs-done" only as the exact name.
    for (const char* path : {"Data/.launcher/a", "Data.old/a.bin", "a.partial", ".packs-done2", "old"}) {
        EXPECT_FALSE(IsLauncherOwnPath(path)) << path;
    }
}

TEST(IndexTest, ASizeThatIsNotANumberFailsTheWholeIndex) {
    const struct {
        std::string size, message;
    } cases[] = {
        {"", "invalid stoll argument"},
        {"abc", "invalid stoll argument"},
        {"-", "invalid stoll argument"},
        {"9223372036854775808", "stoll argument out of range"},
        {"-9223372036854775809", "stoll argument out of range"},
    };
    for (const auto& c : cases) {
        // The valid line before the bad one does not rescue the index: the exception leaves Parse
        // and no entries are returned.
        EXPECT_EQ(Message("#ZE-CONTENT 1\nok\t1\t" + Sha1 + "\nbad\t" + c.size + "\t" + Sha1 + "\n"), c.message)
            << c.size;
    }
    // The size is read before the path and the digest are judged.
    EXPECT_EQ(Message("#ZE-CONTENT 1\n../x\tz\tnot-a-digest\n"), "invalid stoll argument");
    // The lowest 64-bit value still parses, one below it is out of range. Negative sizes are
    // therefore not refused here but when the line is judged.
    EXPECT_EQ(ParseEntrySize("-9223372036854775808"), INT64_MIN);
}

TEST(IndexTest, MapsEntriesToTheGameFolder) {
    const Path saved = GameFolder;
    // LocalPathOf builds on the global GameFolder; only paths are compared, so the folder need not
    // exist.
    GameFolder = "/games/ze";
    EXPECT_EQ(LocalPathOf({"Data\\Maps/a.map", 0, Sha1}), Path("/games/ze/Data/Maps/a.map"));
    GameFolder = saved;

    // Names match without regard to case, but against the whole path, so the same name in a
    // subfolder is a different file.
    EXPECT_TRUE(PathMatchesName({"ZE-LAUNCHER", 0, Sha1}, "ze-launcher"));
    EXPECT_FALSE(PathMatchesName({"bin/ze-launcher", 0, Sha1}, "ze-launcher"));
    // "config.ini" is a safe path and stays in a parsed index, so settings files have to be
    // recognised by this separate check, and only at the top of the game folder.
    EXPECT_TRUE(IsUserSettingsFile({"CONFIG.INI", 0, Sha1}));
    EXPECT_TRUE(IsUserSettingsFile({"launcher.ini", 0, Sha1}));
    EXPECT_FALSE(IsUserSettingsFile({"Data/config.ini", 0, Sha1}));
}

}  // namespace
}  // namespace launcher
