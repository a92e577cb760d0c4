#include "platform/TextHeights.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TextHeights::Key KeyOf(WideString text, float width = 100) { return {std::move(text), u"Segoe UI", 13, 400, width}; }

TEST(TextHeightsTest, FindsAHeightOnlyUnderTheWholeKeyItWasKeptUnder) {
    TextHeights heights;
    heights.Keep(KeyOf(u"một hai ba"), 48);
    EXPECT_EQ(heights.Find(KeyOf(u"một hai ba")), 48);
    const struct {
        const char* what;
        TextHeights::Key key;
    } misses[] = {
        {"other text", KeyOf(u"một hai")},
        {"other width", KeyOf(u"một hai ba", 101)},
        {"other family", {u"một hai ba", u"Georgia", 13, 400, 100}},
        {"other size", {u"một hai ba", u"Segoe UI", 14, 400, 100}},
        {"other weight", {u"một hai ba", u"Segoe UI", 13, 700, 100}},
    };
    for (const auto& miss : misses) EXPECT_FALSE(heights.Find(miss.key)) << miss.what;
}

// The memo holds several news documents' worth of text; one more text past that starts it afresh,
// so that a stream of ever new texts cannot grow it without end.
TEST(TextHeightsTest, StartsAfreshOnceTheTextKeptWouldPassFourMebiUnits) {
    TextHeights heights;
    const size_t quarter = size_t{1} << 20;
    for (int i = 0; i < 4; ++i) heights.Keep(KeyOf(WideString(quarter, static_cast<char16_t>(u'a' + i))), 10.0f + i);
    EXPECT_EQ(heights.Find(KeyOf(WideString(quarter, u'a'))), 10) << "exactly at the limit, all is kept";
    EXPECT_EQ(heights.Find(KeyOf(WideString(quarter, u'd'))), 13);
    heights.Keep(KeyOf(u"x"), 5);
    EXPECT_FALSE(heights.Find(KeyOf(WideString(quarter, u'a'))));
    EXPECT_FALSE(heights.Find(KeyOf(WideString(quarter, u'd'))));
    EXPECT_EQ(heights.Find(KeyOf(u"x")), 5);
}

}  // namespace
}  // namespace launcher
