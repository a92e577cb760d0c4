/*
 * Checks how ParseJson turns bytes into a JsonValue tree and how Get, At, Size, TextOr and
 * LocalizedText read that tree back. ErrorOf reduces a parse to one string, so the failure tables
 * can compare the reason and the byte offset together. Most tests run a table of inputs through
 * one loop and stream the input into the failure message, so a broken row names itself. The locale
 * and language tests change state that outlives them, the thread's locale and InterfaceLanguage,
 * and put it back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <locale.h>
#include <stdexcept>
#include <string>

#include "services/Json.h"
#include "state/AppState.h"

namespace launcher {
namespace {

using namespace std::string_literals;

// The UTF-8 byte order mark. It is skipped at the start of a text but still counts in offsets, so
// the same mistake is reported three bytes later behind it: 3 becomes 6 for "[1 2]".
const std::string Bom = "\xEF\xBB\xBF";

// The message of the failure, or "parsed" when the text parses.
std::string ErrorOf(const std::string& text) {
    // Only runtime_error is turned into text. Any other exception type leaves this function and
    // fails the calling test, which keeps the parser to one kind of failure.
    try {
        ParseJson(text);
        return "parsed";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

std::string Repeat(const std::string& part, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += part;
    return out;
}

TEST(JsonTest, ReadsADocumentIntoATree) {
    const JsonValue doc = ParseJson(Bom + R"( {"title": {"vi": "Tin", "en": "News"},
        "items": [1, -2.5e1, true, false, null, "x", [], {}], "title": "second"} )");
    ASSERT_EQ(doc.type, JsonType::Object);
    // ASSERT rather than EXPECT, because the indexing below would run past the vector if a member
    // were missing.
    ASSERT_EQ(doc.members.size(), 3u);
    EXPECT_EQ(doc.members[0].key, "title");
    EXPECT_EQ(doc.members[1].key, "items");
    EXPECT_EQ(doc.members[2].key, "title");

    // Duplicate keys are all kept and lookups find the first.
    EXPECT_EQ(Get(doc, "title").type, JsonType::Object);
    EXPECT_EQ(TextOr(Get(Get(doc, "title"), "en"), "?"), "News");

    // Holds a reference into doc, so doc has to outlive it.
    const JsonValue& items = Get(doc, "items");
    ASSERT_EQ(Size(items), 8u);
    EXPECT_EQ(At(items, 0).number, 1);
    EXPECT_EQ(At(items, 1).number, -25);
    EXPECT_TRUE(At(items, 2).boolean);
    EXPECT_EQ(At(items, 3).type, JsonType::Bool);
    EXPECT_FALSE(At(items, 3).boolean);
    EXPECT_EQ(At(items, 4).type, JsonType::Null);
    EXPECT_EQ(At(items, 5).text, "x");
    EXPECT_EQ(At(items, 6).type, JsonType::Array);
    EXPECT_EQ(At(items, 7).type, JsonType::Object);

    // Missing things give the shared null, so lookups chain without checks.
    EXPECT_EQ(&Get(doc, "missing"), &At(items, 8));
    EXPECT_EQ(Get(Get(Get(doc, "missing"), "a"), "b").type, JsonType::Null);
    EXPECT_EQ(Get(items, "title").type, JsonType::Null);  // not an object
    EXPECT_EQ(At(doc, 0).type, JsonType::Null);           // not an array
    // The largest index guards the bounds check itself: a test written as index + 1 <= size would
    // wrap to 0 and let it through.
    EXPECT_EQ(At(items, SIZE_MAX).type, JsonType::Null);
    // Size counts array items only, so an object with three members still gives 0.
    EXPECT_EQ(Size(doc), 0u);
    EXPECT_EQ(Size(Get(doc, "missing")), 0u);
}

TEST(JsonTest, ReportsTheReasonAndTheOffsetOfEachFailure) {
    // Offsets are zero-based bytes and point at where parsing stopped. Blanks are skipped before a
    // key or value is judged, so {"a":1,} fails at 7 but {"a":1, } at 8. A text that ends early
    // reports its own length, as "[1" does with 2. A misspelt word is reported at its first
    // letter, so "tru" gives 0, while "truex" reads true and then trips over the x at 4.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "unexpected value at 0"},
        {" \t\r\n", "unexpected value at 4"},
        {Bom, "unexpected value at 3"},
        {"+1", "unexpected value at 0"},
        {"tru", "unexpected value at 0"},
        {"[1,]", "unexpected value at 3"},
        {"[1 2]", "unexpected character at 3"},
        {Bom + "[1 2]", "unexpected character at 6"},
        {"[1", "unexpected character at 2"},
        {"[truex]", "unexpected character at 5"},
        {"{", "expected a key at 1"},
        {"{1:2}", "expected a key at 1"},
        {R"({"a":1,})", "expected a key at 7"},
        {Bom + R"({"a":1,})", "expected a key at 10"},
        {R"({"a":1, })", "expected a key at 8"},
        {R"({"a" 1})", "unexpected character at 5"},
        {R"({"a":1 "b":2})", "unexpected character at 7"},
        {R"({"a":1)", "unexpected character at 6"},
        {"{} a", "trailing characters at 3"},
        {"truex", "trailing characters at 4"},
        {"12abc", "trailing characters at 2"},
        {"0x10", "trailing characters at 1"},
        {"[] []", "trailing characters at 3"},
        {R"("abc)", "unterminated string at 4"},
        {R"("ab\)", "unterminated string at 4"},
        {R"({"ab)", "unterminated string at 4"},
        {R"("\u12")", "bad escape at 3"},           // fewer than four bytes after the u
        {R"("\u)", "bad escape at 3"},
        {R"("\u12G4")", "bad escape at 6"},         // one past the bad digit
        {R"("\uD800\u12")", "bad escape at 9"},     // the second half of a pair is cut
        {R"("\uD800\uZZZZ")", "bad escape at 10"},  // the second half of a pair is not hex
    };
    for (const auto& c : cases) {
        // The parser puts "news.json: " before its messages, so the table leaves it out. It also
        // means that the "parsed" of ErrorOf can't match an expected failure.
        EXPECT_EQ(ErrorOf(c.text), "news.json: " + c.error) << c.text;
    }
}

TEST(JsonTest, LimitsTheNestingDepth) {
    // 65 nested arrays reach depth 64, the deepest accepted.
    const JsonValue deepest = ParseJson(Repeat("[", 65) + Repeat("]", 65));
    const JsonValue* node = &deepest;
    // Walks down through the 64 outer arrays, each holding exactly one item, and ends on the empty
    // innermost one.
    for (int depth = 0; depth < 64; ++depth) {
        ASSERT_EQ(Size(*node), 1u) << depth;
        node = &At(*node, 0);
    }
    EXPECT_EQ(node->type, JsonType::Array);
    EXPECT_EQ(Size(*node), 0u);

    // The outermost value has depth 0, and a value at depth 65 is refused at the offset where it
    // would begin, before blanks are skipped. Each {"a": takes 5 bytes, so 65 levels end at 325.
    // Each [{"a": takes 6 bytes for two levels, so 32 of them and one more bracket give 192 + 1 =
    // 193. The very long rows show that the limit stops the descent long before the input could
    // exhaust the stack.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {Repeat("[", 65) + "1" + Repeat("]", 65), "too deep at 65"},
        {Repeat("[", 64) + R"({"a": 1})" + Repeat("]", 64), "too deep at 69"},  // before the space
        {Repeat("[", 100000), "too deep at 65"},
        {Repeat(R"({"a":)", 100000), "too deep at 325"},
        {Repeat(R"([{"a":)", 50000), "too deep at 193"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.text), "news.json: " + c.error) << c.text.substr(0, 80);
    }
}

TEST(JsonTest, DecodesStringEscapes) {
    // A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, written as four UTF-8 bytes. A surrogate without its partner is written as
    // three bytes, although strict UTF-8 doesn't allow that.
    const struct {
        std::string json;
        // One expected text is split into two literals before the A, because a hex escape in C++
        // takes in every hex digit that follows and would swallow it.
        std::string text;
    } cases[] = {
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\"\\\/")", "\"\\/"},
        {R"("\q\u0041")", "qA"},  // an unknown escape gives its letter
        {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
        {R"("\u0000")", "\0"s},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        {R"("\uD800")", "\xED\xA0\x80"},  // a lone surrogate keeps its own value
        {R"("\uD800x")", "\xED\xA0\x80x"},
        {R"("\uDE00\uD83D")", "\xED\xB8\x80\xED\xA0\xBD"},
        // A high surrogate followed by an escape of something else leaves that escape whole.
        {R"("\uD800\u0041")", "\xED\xA0\x80" "A"},
        {R"("\uD800\uD83D\uDE00")", "\xED\xA0\x80\xF0\x9F\x98\x80"},
        {R"("\uD800\n")", "\xED\xA0\x80\n"},
        {"\"\x01\xFF\xC3\"", "\x01\xFF\xC3"},  // control bytes and invalid UTF-8 are copied
        {" \"Vi\xE1\xBB\x87t\" ", "Vi\xE1\xBB\x87t"},
    };
    for (const auto& c : cases) {
        const JsonValue value = ParseJson(c.json);
        EXPECT_EQ(value.type, JsonType::String) << c.json;
        EXPECT_EQ(value.text, c.text) << c.json;
    }
}

TEST(JsonTest, TakesEmbeddedNulBytesForBytesNotForTheEnd) {
    EXPECT_EQ(ParseJson("\"a\0b\""s).text, "a\0b"s);
    EXPECT_EQ(ParseJson("\"\\\0\""s).text, "\0"s);
    EXPECT_EQ(ErrorOf("{}\0"s), "news.json: trailing characters at 2");
    EXPECT_EQ(ErrorOf("1\0"s), "news.json: trailing characters at 1");
    EXPECT_EQ(ErrorOf("[\0]"s), "news.json: unexpected value at 1");
    EXPECT_EQ(ErrorOf("tr\0e"s), "news.json: unexpected value at 0");
    EXPECT_EQ(ErrorOf("\"\\u00\0\0\""s), "news.json: bad escape at 6");
}

TEST(JsonTest, ReadsNumbersLeniently) {
    // The number's characters are taken as one run and the value comes from the valid start of
    // that run. So "1.2.3" gives 1.2 and "1+2" gives 1 with no complaint about the rest, while
    // "12abc" fails above because a letter such as a isn't part of a run. A run with no usable
    // digits gives 0, and 1e-400 is too small for a double and becomes 0.
    const struct {
        const char* json;
        double number;
    } cases[] = {
        {"-", 0},        {"1e", 1},        {"1.2.3", 1.2},   {"-0.5e+2", -50}, {"1E3", 1000},
        {"01", 1},       {"1+2", 1},       {"-e5", 0},       {"-.5", -0.5},    {"2.", 2},
        {" 7 ", 7},      {"123456789012", 123456789012.0}, {"1e-400", 0},
    };
    for (const auto& c : cases) {
        const JsonValue value = ParseJson(c.json);
        EXPECT_EQ(value.type, JsonType::Number) << c.json;
        EXPECT_EQ(value.number, c.number) << c.json;
    }
    // Overflow isn't an error either: the value becomes infinity.
    EXPECT_TRUE(std::isinf(ParseJson("1e999").number));
    EXPECT_EQ(Size(ParseJson("[1,-2,3e0]")), 3u);
}

TEST(JsonTest, ReadsAndWritesNumbersTheSameWayInAnyLocale) {
    locale_t comma = static_cast<locale_t>(0);
    // Systems spell and install locales differently, so the first one that loads is used.
    // newlocale returns zero for a name it can't load.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "vi_VN.UTF-8"}) {
        comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
        if (comma) break;
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Only this thread switches, so nothing else in the process is affected.
    const locale_t saved = uselocale(comma);
    // With a decimal comma in force, the C library's own conversions would stop at the point and
    // read 1.5 as 1, or write 2.25 as "2,25".
    const double number = ParseJson("1.5").number;
    const std::string text = TextOr(ParseJson("2.25"), "");
    // The thread has to leave the locale before it is freed, since freeing one still in use is
    // undefined.
    uselocale(saved);
    freelocale(comma);
    EXPECT_EQ(number, 1.5);
    EXPECT_EQ(text, "2.25");
}

TEST(JsonTest, TurnsValuesIntoText) {
    // Numbers are written with six significant digits, so 100000 stays whole but the eight digits
    // of 20240101 are rounded to 2.02401e+07. The fallback stands in for booleans, null, arrays
    // and objects, but not for an empty string, which is a text of its own.
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"1.5", "1.5"},     {"100000", "100000"}, {"20240101", "2.02401e+07"},
        {"1e-5", "1e-05"},  {"-0.25", "-0.25"},   {"0", "0"},
        {"1e999", "inf"},   {"\"abc\"", "abc"},   {"\"\"", ""},
        {"true", "fb"},     {"null", "fb"},       {"[1]", "fb"},
        {"{\"a\":1}", "fb"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextOr(ParseJson(c.json), "fb"), c.text) << c.json;
}

TEST(JsonTest, PicksTheTextOfTheInterfaceLanguage) {
    // The interface language's own entry is tried first and must be a string; then the other
    // language's entry, where a number will do too. With {"vi": 7}, English finds no "en" and
    // takes "7" from "vi", while Vietnamese rejects its own 7, finds no "en" and gets nothing. A
    // bare string or number serves both languages.
    const struct {
        const char* json;
        const char16_t* english;
        const char16_t* vietnamese;
    } cases[] = {
        {R"({"vi": "Xin chào", "en": "Hello"})", u"Hello", u"Xin chào"},
        {R"({"vi": "Chỉ tiếng Việt"})", u"Chỉ tiếng Việt", u"Chỉ tiếng Việt"},
        {R"({"en": "Only English"})", u"Only English", u"Only English"},
        {R"({"en": 5, "vi": "năm"})", u"năm", u"năm"},  // only a string counts in one's own
        {R"({"vi": 7})", u"7", u""},  // a number counts only in the other language
        {R"({"en": true})", u"", u""},
        {R"({"en": ["a"], "vi": {"en": "x"}})", u"", u""},
        {R"({})", u"", u""},
        {"42", u"42", u"42"},
        {R"("Tin mới")", u"Tin mới", u"Tin mới"},
        {R"(["a"])", u"", u""},
        {"null", u"", u""},
        {"false", u"", u""},
    };
    // InterfaceLanguage is global, so it is put back at the end for the tests that follow. The
    // checks in between are EXPECTs, which carry on after a failure.
    const UiLanguage saved = InterfaceLanguage;
    for (const auto& c : cases) {
        const JsonValue value = ParseJson(c.json);
        InterfaceLanguage = UiLanguage::English;
        EXPECT_EQ(LocalizedText(value), c.english) << c.json;
        InterfaceLanguage = UiLanguage::Vietnamese;
        EXPECT_EQ(LocalizedText(value), c.vietnamese) << c.json;
    }
    InterfaceLanguage = saved;
}

// Any text either parses or fails with runtime_error; nothing is read past its end.
TEST(JsonTest, SurvivesCutAndScrambledTexts) {
    const std::string document = Bom + R"({"news": [{"title": {"vi": "Tin \u0111\u1EA7u", "en":
        "First \uD83D\uDE00"}, "date": 20240101, "pinned": true, "link": null}],
        "alert": "a\"b\\c", "servers": [1.5e3, -2, false, [], {}]})";
    int parsed = 0;
    // Runs up to and including the full size, so the last round is the whole document. Its outer
    // brace closes on the last byte, which is why no shorter piece can parse.
    for (size_t length = 0; length <= document.size(); ++length) {
        // A copy of exactly this length, so reading past the end is caught by the sanitizers.
        const std::string prefix = document.substr(0, length);
        try {
            ParseJson(prefix);
            ++parsed;
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(parsed, 1);  // only the whole document

    // Mostly characters that mean something in JSON, so that random texts get deeper into the
    // parser than arbitrary bytes would. The s suffix keeps the final NUL in the alphabet.
    const std::string alphabet = "{}[]\":,\\u0123456789abcdefnrtl.-+eE \t\n\xEF\xBB\xBF\0"s;
    // A fixed seed with arithmetic that wraps at 32 bits gives the same texts on every run, so a
    // failure can be repeated.
    uint32_t state = 12345;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        state = state * 1664525 + 1013904223;
        // The top six bits give a length from 0 to 63.
        const size_t length = state >> 26;
        for (size_t i = 0; i < length; ++i) {
            state = state * 1664525 + 1013904223;
            // Uses the upper half of the state, because the low bits of such a generator repeat
            // after a short cycle.
            text += alphabet[(state >> 16) % alphabet.size()];
        }
        try {
            ParseJson(text);
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(JsonTest, QuotedTextsReadBackTheSame) {
    // Only the round trip is checked, so AppendJsonString may choose its escapes freely as long as
    // ParseJson undoes them. The texts cover quotes, backslashes, line breaks, control bytes and
    // multibyte letters.
    for (const std::string& text : {std::string(""), std::string("Lễ hội \"Trăng Rằm\""),
                                   std::string("a\\b/c"), std::string("dòng 1\ndòng 2\t\r"),
                                   std::string("\x01\x1f\x7f", 3)}) {
        std::string document;
        AppendJsonString(document, text);
        EXPECT_EQ(ParseJson(document).text, text) << document;
    }
}

}  // namespace
}  // namespace launcher
