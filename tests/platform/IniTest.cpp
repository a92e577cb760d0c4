/*
 * Checks reading and rewriting of INI settings at two levels. The document tests stay in memory,
 * parsing a string, looking up or setting a key and serialising it again. The file tests write
 * exact bytes into a temporary folder, go through the IniRead and IniWrite functions and compare
 * the whole file afterwards, so a change outside the intended line shows up as well.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

using namespace std::string_literals;

TEST(IniDocumentTest, SerialisesBackToTheExactBytes) {
    // The inputs with NUL bytes carry the s suffix, because a plain literal would end at its first
    // NUL on conversion to std::string.
    const std::string inputs[] = {
        "",
        "\n",
        "[A]\nx=1\n",
        "[A]\r\nx=1\r\n\r\n; note\r\n",
        "[A]\nx=1",
        "\xEF\xBB\xBF[A]\r\nx = 1 \r\n",
        "mixed\r\nbreaks\nlone\rcr\n\n",
        "\0\x01\xFF\xFE[\x80=\0\n=\n[[]]\n"s,
        "\xFF\xFE[\0A\0]\0\r\0\n\0x\0=\0\x3d\xd8\x00\xde\r\0\n\0"s,  // UTF-16 with a surrogate pair
    };
    for (const std::string& input : inputs) {
        // PrintToString escapes control bytes, so a failing input can be told from the others in
        // the log.
        EXPECT_EQ(SerializeIni(ParseIni(input)), input) << testing::PrintToString(input);
    }
}

TEST(IniDocumentTest, FindsValuesTheWayTheProfileFunctionsDo) {
    const IniDocument document = ParseIni(
        "orphan=before any section\n"
        "[Window]\n"
        "  WIDTH  =  1280  \n"
        "width=999\n"
        "; Height=1\n"
        "# Height=2\n"
        "Height\n"
        "Quoted=\"  spaced  \"\n"
        "Single='x'\n"
        "Mixed=\"x'\n"
        "Lone=\"\n"
        "Empty=\n"
        "Equals=a=b\n"
        "[ window ]\n"
        "Depth=32\n"
        "[Open\n"
        "k=v\n");
    // A value of nullopt means that the key is not found, which differs from the empty string that
    // "Empty=" yields.
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    // The value starts after the first "=", so "Equals=a=b" gives "a=b". Quotes go when the same
    // mark stands at both ends: 'x' loses its pair, while "x' and a single " stay as they are.
    const Case cases[] = {
        {"Window", "Width", "1280"},        // case and spaces around names do not matter
        {" window ", "width ", "1280"},     // the first matching key wins
        {"Window", "Height", std::nullopt},  // comments and lines without "=" are not keys
        {"Window", "# Height", "2"},         // only ";" starts a comment
        {"Window", "Quoted", "  spaced  "},  // one pair of quotes removed, inside kept
        {"Window", "Single", "x"},
        {"Window", "Mixed", "\"x'"},
        {"Window", "Lone", "\""},
        {"Window", "Empty", ""},
        {"Window", "Equals", "a=b"},
        {"Window", "Depth", std::nullopt},   // only the first matching section is searched
        {"Window", "orphan", std::nullopt},
        {"Open", "k", "v"},                  // a header without "]" still names its section
        {"Missing", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniGet(document, c.section, c.key), c.value) << c.section << "/" << c.key;
    }
}

TEST(IniDocumentTest, RefusesNamesThatCannotBeWritten) {
    IniDocument document = ParseIni("[A]\nx=1\n");
    // Several of these names would read back as something else: key "a=b" as key "a", ";k" as a
    // comment, "[k" as a header. Those that begin with a line break have nothing left before it.
    const std::pair<const char*, const char*> refused[] = {
        {"", "k"}, {"A", ""}, {"A", "  "}, {"A]", "k"}, {"A", "a=b"},
        {"A", ";k"}, {"A", "[k"}, {"\nA", "k"}, {"A", "\r\nk"},
    };
    for (const auto& [section, key] : refused) {
        EXPECT_FALSE(IniSet(document, section, key, "v")) << section << "/" << key;
    }
    // A refused call must leave the document as it was, without an empty section or a half-added
    // key.
    EXPECT_EQ(SerializeIni(document), "[A]\nx=1\n");
}

class IniFileTest : public testing::Test {
protected:
    // Declared before the path built from it, since members are initialised in this order. The
    // fixture is built anew for each test, and the file does not exist until a test writes it.
    TempFolder temp;
    Path file = temp / "config.ini";
};

TEST_F(IniFileTest, ReadsIntegersAsDecimalWithTheFallbackForMissingOrEmptyValues) {
    WriteFile(file,
              "[N]\nplain=42\nspaced=  -17  \nplus=+8\nquoted=\"12\"\ntail=12abc\nword=abc\n"
              "sign=-\nempty=\nhex=0x10\nhigh=99999999999\nlow=-99999999999\nmax=2147483647\n"
              "min=-2147483648\nlong=000000000000000000000000000000000000000000007\n");
    // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "0x10"
    // gives 0. Text without a leading number is 0, not the fallback of 5. Values out of range are
    // clamped: 99999999999 becomes INT_MAX. Leading zeros do not count towards that, so the long
    // one is 7.
    const std::pair<const char*, int> cases[] = {
        {"plain", 42}, {"spaced", -17}, {"plus", 8}, {"quoted", 12}, {"tail", 12},
        {"word", 0}, {"sign", 0}, {"empty", 5}, {"missing", 5}, {"hex", 0},
        {"high", INT_MAX}, {"low", INT_MIN}, {"max", INT_MAX}, {"min", INT_MIN}, {"long", 7},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(IniReadInt(file, "n", key, 5), expected) << key;
    }
    EXPECT_EQ(IniReadInt(temp / "absent.ini", "N", "plain", 5), 5);
}

TEST_F(IniFileTest, ReadsTextAsValidUtf8AndFallsBackWhenUnreadable) {
    WriteFile(file, "\xEF\xBB\xBF[S]\nname=Vi\xE1\xBB\x87t\nnul=ab\0cd\nbad=a\xFFz\n"s);
    EXPECT_EQ(IniReadString(file, "S", "name", "-"), "Vi\xE1\xBB\x87t");
    // The NUL is really in the file, and the value ends in front of it.
    EXPECT_EQ(IniReadString(file, "S", "nul", "-"), "ab");
    // The byte FF cannot occur in UTF-8, so U+FFFD, the bytes EF BF BD, takes its place.
    EXPECT_EQ(IniReadString(file, "S", "bad", "-"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(IniReadString(file, "S", "missing", "fallback"), "fallback");
    EXPECT_EQ(IniReadString(temp / "absent.ini", "S", "name", "fallback"), "fallback");
    EXPECT_EQ(IniReadString(temp.path(), "S", "name", "fallback"), "fallback");  // a folder
}

TEST_F(IniFileTest, ReadsUtf16FilesWithTheirByteOrderMark) {
    // Low byte first, as the mark FF FE announces: U+1EC7 is stored as C7 1E.
    const auto utf16File = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    };
    WriteFile(file, utf16File(u"[S]\r\nname=Vi\u1EC7t\r\n"));
    EXPECT_EQ(IniReadString(file, "S", "name", "-"), "Vi\xE1\xBB\x87t");

    ASSERT_TRUE(IniWriteString(file, "S", "name", "x"));
    // The write keeps the encoding, the mark and the CRLF breaks, not just the other keys.
    EXPECT_EQ(ReadFile(file), utf16File(u"[S]\r\nname=x\r\n"));

    // A name that is not UTF-8 is the name the file can store for it: the same line is found
    // before and after writing, and no second section appears.
    WriteFile(file, utf16File(u"[\uFFFD]\r\nk=old\r\n"));
    // A lone DE is an unfinished UTF-8 sequence and turns into U+FFFD, which matches the header in
    // the file.
    EXPECT_EQ(IniReadString(file, "\xDE", "k", "-"), "old");
    ASSERT_TRUE(IniWriteString(file, "\xDE", "k", "new\xDE"));
    EXPECT_EQ(ReadFile(file), utf16File(u"[\uFFFD]\r\nk=new\uFFFD\r\n"));
}

TEST_F(IniFileTest, WritesValuesInPlaceAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    // A changed line keeps the file's spelling of the key but loses its spaces: setting "Width"
    // turns "  width =  1024" into "width=1280". An added key takes the caller's spelling. When
    // something is appended to "[A]\nx=1", the last line first gets the break it lacks, so the new
    // text cannot run into it.
    const Case cases[] = {
        {"a changed key is written back as key=value in its line, unknown lines kept",
         "; game settings\n[window]\n  width =  1024\nUnknown=keep me \n#c\nnoequals\n",
         "Window", "Width", "1280",
         "; game settings\n[window]\nwidth=1280\nUnknown=keep me \n#c\nnoequals\n"},
        {"a line starting with # is a key, not a comment",
         "[A]\n#k = 1\n", "A", "#K", "2", "[A]\n#k=2\n"},
        {"a key after a ; comment of the same name",
         "[A]\n;k=1\n", "A", "k", "2", "[A]\n;k=1\nk=2\n"},
        {"only the first of two keys changes",
         "[A]\nk=1\nk=2\n", "A", "K", "3", "[A]\nk=3\nk=2\n"},
        {"added at the end of its section, before the blank lines",
         "[A]\nx=1\n\n\n[B]\ny=2\n", "A", "z", "3", "[A]\nx=1\nz=3\n\n\n[B]\ny=2\n"},
        {"added right after a header with nothing below",
         "[A]\n\n[B]\n", "A", "z", "3", "[A]\nz=3\n\n[B]\n"},
        {"added to the last section of a file without a final break",
         "[A]\nx=1", "A", "z", "3", "[A]\nx=1\nz=3\n"},
        {"a missing section is appended after a blank line",
         "[A]\nx=1", "New Section", "k", "v", "[A]\nx=1\n\n[New Section]\nk=v\n"},
        {"no second blank line before an appended section",
         "[A]\nx=1\n\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"CRLF kept for changed and added lines",
         "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"CRLF kept for an appended section",
         "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"byte order mark kept",
         "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n"},
        {"an empty value",
         "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
        {"a value with a line break is cut there",
         "[A]\nx=1\n", "A", "x", "evil\r\n[Injected]\r\nk=v", "[A]\nx=evil\n"},
        {"a key with a line break is cut there",
         "[A]\n", "A", "k\n[Injected]", "v", "[A]\nk=v\n"},
        {"binary junk around the section survives",
         "\0\xFF junk\n[A]\nx=1\n\x80\x81\0\n"s, "A", "x", "2",
         "\0\xFF junk\n[A]\nx=2\n\x80\x81\0\n"s},
    };
    for (const Case& c : cases) {
        // Each case starts from its own full content, so none depends on the one before.
        WriteFile(file, c.before);
        EXPECT_TRUE(IniWriteString(file, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(ReadFile(file), c.after) << c.name;
    }
}

TEST_F(IniFileTest, CreatesAMissingFileButNotAMissingFolder) {
    ASSERT_TRUE(IniWriteString(file, "UI", "Locale", "vi"));
    // The second write must find the section that the first one created and add to it. The new
    // file starts with the header, without a blank line above.
    ASSERT_TRUE(IniWriteString(file, "UI", "Extra", "1"));
    EXPECT_EQ(ReadFile(file), "[UI]\nLocale=vi\nExtra=1\n");

    EXPECT_FALSE(IniWriteString(temp / "missing" / "config.ini", "UI", "Locale", "vi"));
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
}

TEST_F(IniFileTest, LeavesAFileItCannotReplaceUnchanged) {
    const std::string original = "[A]\nx=1\n";
    WriteFile(file, original);
    // The folder stays writable, so renaming a new file over this one would still be possible. The
    // refusal has to come from the mode of the file itself.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    EXPECT_FALSE(IniWriteString(file, "A", "x", "2"));
    EXPECT_EQ(ReadFile(file), original);

    // Too large for a settings file: neither read nor cut down to one key.
    const Path huge = temp / "huge.ini";
    // This is 8 bytes of settings and 3145728 line breaks. The key stands at the very start, so a
    // read cut short would still find it, and a write based on such a read would lose the rest.
    const std::string big = "[A]\nx=1\n" + std::string(3 << 20, '\n');
    WriteFile(huge, big);
    EXPECT_EQ(IniReadString(huge, "A", "x", "fallback"), "fallback");
    EXPECT_FALSE(IniWriteString(huge, "A", "x", "2"));
    EXPECT_EQ(ReadFile(huge), big);
}

TEST_F(IniFileTest, HandlesAVeryLongLine) {
    // A line this long must come back whole, and a change to the line after it must leave it
    // intact.
    const std::string longValue(300000, 'v');
    WriteFile(file, "[A]\nlong=" + longValue + "\nx=1\n");
    EXPECT_EQ(IniReadString(file, "A", "long", ""), longValue);
    ASSERT_TRUE(IniWriteString(file, "A", "x", "2"));
    EXPECT_EQ(ReadFile(file), "[A]\nlong=" + longValue + "\nx=2\n");
}

}  // namespace
}  // namespace launcher
