#include "screen/ShownText.h"

#include <gtest/gtest.h>

#include <string>

#include "services/Text.h"

namespace launcher {
namespace {

TEST(OneLineTest, LineBreaksAndTabsBecomeSpacesOtherControlsGo) {
    const struct {
        std::u16string_view text;
        std::u16string_view line;
    } cases[] = {
        {u"a\r\nb", u"a b"},      {u"a\rb\nc", u"a b c"},     {u"a\n\nb", u"a  b"},
        {u"\thost\t", u" host "}, {u"a\x01" u"b\x7f", u"ab"}, {u"a\u0085b\u009fc", u"abc"},
        {u"a\u2028b\u2029c", u"a b c"}, {u"Tiếng Việt 😀", u"Tiếng Việt 😀"},
        {std::u16string_view(u"a\0b", 3), u"ab"},
        // The controls of the bidirectional order go: the override that shows "evil.exe" as
        // "exe.live", the embeddings, the isolates and the marks; the letters keep their order.
        {u"\u202Eevil.exe", u"evil.exe"}, {u"\u202Aa\u202Bb\u202Cc\u202Dd", u"abcd"},
        {u"\u2066a\u2067b\u2068c\u2069", u"abc"}, {u"evil\u200F.exe\u200E\u061C", u"evil.exe"},
        {u"שלום עולם", u"שלום עולם"},
    };
    for (const auto& c : cases) EXPECT_EQ(OneLine(c.text), c.line) << ToUtf8(c.text);
}

// A wrapped text keeps its words and line breaks, loses its control characters, and gets a
// break opportunity in every long word, never inside a character or an emoji sequence.
TEST(WrappableTest, LongWordsGetPlacesToBreakAndControlsGo) {
    const std::u16string zw = u"\u200B";
    const std::u16string word(MaxUnbrokenRun, u'x');
    const struct {
        std::u16string text;
        std::u16string wrapped;
    } cases[] = {
        {u"a\r\nb\rc\u2028d", u"a\nb\nc\nd"},
        {u"tab\there\x01\x7f\u0085", u"tab here"},
        {u"Tiếng Việt 😀 " + word, u"Tiếng Việt 😀 " + word},
        {word + u"y", word + zw + u"y"},
        {word + word + u"z", word + zw + word + zw + u"z"},
        {word + u" " + word, word + u" " + word},
        // A combining mark, the low half of a pair and a joined sequence stay with what precedes.
        {word + u"\u0301e", word + u"\u0301" + zw + u"e"},
        {word + u"😀", word + zw + u"😀"},
        {std::u16string(MaxUnbrokenRun - 1, u'x') + u"😀", std::u16string(MaxUnbrokenRun - 1, u'x') + u"😀"},
        {word + u"\u200D👍", word + u"\u200D👍"},
        {u"\u202Eevil.exe\u202C\nline\u2067two\u2069", u"evil.exe\nlinetwo"},
    };
    for (const auto& c : cases) EXPECT_EQ(Wrappable(c.text), c.wrapped) << ToUtf8(c.text);

    // However long the word, no run between places to break is longer than the limit.
    const std::u16string wrapped = Wrappable(std::u16string(200000, u'w'));
    size_t run = 0, longest = 0;
    for (const char16_t c : wrapped) {
        run = c == 0x200B ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, MaxUnbrokenRun);
}

}  // namespace
}  // namespace launcher
