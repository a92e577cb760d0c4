/*
 * Checks the launcher's text helpers: sizes, durations, byte rates, trimming, UTF-8 conversion and
 * the choice between two languages. Where a table drives a test, its loop streams the input, so a
 * failure names the row. Only the language test changes shared state, and it puts back what it
 * found.
 */
#include <gtest/gtest.h>

#include "platform/Ascii.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {
namespace {

TEST(TextTest, FormatsSizesAndDurations) {
    const struct {
        int64_t bytes;
        const char16_t* text;
    } sizes[] = {
        // Decimal units, as the desktop's file manager counts: 1 MB is 10^6 bytes, 1 GB 10^9.
        {0, u"0.0 MB"},
        {1'000'000, u"1.0 MB"},
        {1048576, u"1.0 MB"},
        {37'900'000, u"37.9 MB"},
        {999'900'000, u"999.9 MB"},
        {1'000'000'000, u"1.00 GB"},
        {int64_t{1} << 30, u"1.07 GB"},
        {5'120'000'000'000, u"5120.00 GB"},
    };
    // 1048576 / 10^6 is 1.048576, shown as 1.0 MB. Below 10^9 there is one decimal, from there on
    // two, and even 5.12 * 10^12 bytes stays in GB.
    for (const auto& c : sizes) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;

    const struct {
        int64_t seconds;
        const char16_t* text;
    } durations[] = {{0, u"0:00"}, {75, u"1:15"}, {3599, u"59:59"}, {3600, u"1:00:00"}, {3725, u"1:02:05"}};
    // 3725 is 1 * 3600 + 2 * 60 + 5. Minutes are padded to two digits only behind an hour: 1:15,
    // but 1:02:05.
    for (const auto& c : durations) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(TextTest, ReadsRatesAsCurlDoes) {
    const struct {
        const char* text;
        std::optional<uint64_t> rate;
    } cases[] = {
        {"1000", 1000},       {"0", 0},           {"200K", 204800},  {"200k", 204800},
        {"2M", 2097152},      {"1G", 1073741824}, {"", std::nullopt}, {"K", std::nullopt},
        {"1.5M", std::nullopt}, {"-1", std::nullopt}, {"10T", std::nullopt}, {" 5", std::nullopt},
        {"99999999999G", std::nullopt},
    };
    // Suffixes count in powers of 1024, unlike the sizes above: 200 * 1024 = 204800. 99999999999 *
    // 2^30 is about 1.07 * 10^20, more than a uint64_t holds, so it gives no rate instead of a
    // wrapped one.
    for (const auto& c : cases) EXPECT_EQ(ParseByteRate(c.text), c.rate) << c.text;
}

TEST(TextTest, TrimsAndLowers) {
    EXPECT_EQ(Trim(" \t\r\n"), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\t a  b \r\n"), "a  b");
    EXPECT_EQ(Trim("\va\v"), "\va\v");  // only space, tab, CR and LF are trimmed
    EXPECT_EQ(ToLowerAscii("ABC xyZ \xC3\x81"), "abc xyz \xC3\x81");
}

TEST(TextTest, ConvertsUtf8AndReplacesWhatCannotBeDecoded) {
    EXPECT_EQ(ToWide(""), u"");
    EXPECT_EQ(ToWide("Vi\xE1\xBB\x87t"), u"Việt");
    EXPECT_EQ(ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    const struct {
        const char* bytes;
        const char16_t* text;
    } broken[] = {
        {"a\xFF" "b", u"a\uFFFDb"},              // a byte that never starts a sequence
        {"\xC3", u"\uFFFD"},                     // a sequence cut at the end
        {"\xE1\xBB" "x", u"\uFFFDx"},            // a sequence cut by another character
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // an overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    // The number of U+FFFD matters too: a valid start cut short gives one for all its bytes, while
    // the overlong, surrogate and too large forms give one for each byte.
    for (const auto& c : broken) EXPECT_EQ(ToWide(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(ToUtf8(u"Việt \U0001F600"), "Vi\xE1\xBB\x87t \xF0\x9F\x98\x80");
    // An unpaired surrogate has no UTF-8 form, so either half becomes U+FFFD, the bytes EF BF BD,
    // and the text after it is kept.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(TextTest, PicksTheTextOfTheInterfaceLanguage) {
    const UiLanguage saved = InterfaceLanguage;
    InterfaceLanguage = UiLanguage::English;
    EXPECT_EQ(Tr(u"stopped.", u"đã dừng."), u"stopped.");
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(Tr(u"stopped.", u"đã dừng."), u"đã dừng.");
    InterfaceLanguage = saved;
    EXPECT_EQ(LanguageCode(UiLanguage::English), "en");
    EXPECT_EQ(LanguageCode(UiLanguage::Vietnamese), "vi");
}

}  // namespace
}  // namespace launcher
