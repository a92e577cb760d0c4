/*
 * Checks how an edit box reacts to text, keys and pointer positions with no window around it: a
 * test fills one EditBox, sets its caret and anchor or presses keys, then reads back its text,
 * selection and scroll. The measuring canvas gives a character 8 Dips, so a scroll or a pointer
 * hit can be worked out by hand. Positions count UTF-16 units, and a caret equal to the anchor
 * means nothing is selected. SetEditText leaves the caret at 0, so tests that need it elsewhere
 * place it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/Text.h"
#include "shell/EditBoxInput.h"
#include "shell/FixedWidthCanvas.h"
#include "state/EditBox.h"

namespace launcher {
namespace {

// A box 10 characters wide at x 100.
class EditBoxInputTest : public testing::Test {
protected:
    void SetUp() override {
        box_.measure = &canvas_;
        box_.box = Rect{100, 10, 100 + 10 * test::FixedWidthCanvas::CharWidth, 30};
    }
    // Presses a key and gives the caret.
    size_t Press(Key key, KeyModifiers modifiers = {}) {
        EditKey(box_, key, modifiers);
        return box_.caret;
    }

    // Declared before the box, which keeps a pointer to it, so it is destroyed after the box.
    test::FixedWidthCanvas canvas_;
    EditBox box_;
};

TEST_F(EditBoxInputTest, InsertedTextIsCutTo255UnitsNeverInsideAPair) {
    SetEditText(box_, WideString(250, u'a'));
    box_.caret = box_.anchor = 250;
    // The room is 255 - 250 = 5 units, so "bcdef" goes in and "gh" is dropped.
    InsertText(box_, u"bcdefgh");
    EXPECT_EQ(box_.text, WideString(250, u'a') + u"bcdef");
    EXPECT_EQ(box_.caret, 255u);
    InsertText(box_, u"x");
    EXPECT_EQ(box_.text.size(), 255u) << "a full box takes nothing more";

    // The selection's room counts: replacing 3 units leaves room for 3.
    box_.anchor = 0;
    box_.caret = 3;
    // "x" is 1 unit and a pair is 2, so the first pair brings the text back to exactly 255.
    InsertText(box_, u"x😀😀");
    EXPECT_EQ(box_.text.substr(0, 4), u"x😀a");
    EXPECT_EQ(box_.text.size(), 255u);
    EXPECT_EQ(box_.caret, 3u) << "the second pair would not fit whole";

    // 254 + 2 is 256, and a cut at 255 would leave half a pair, so the whole pair goes.
    SetEditText(box_, WideString(254, u'a') + u"😀");
    EXPECT_EQ(box_.text, WideString(254, u'a'));
    EXPECT_EQ(box_.caret, 0u);
}

TEST_F(EditBoxInputTest, APastedMegabyteBecomesOneFullLine) {
    std::string pasted;
    while (pasted.size() < 1048576) pasted += "máy chủ\r\n";
    InsertText(box_, ToWide(pasted));
    EXPECT_EQ(box_.text.size(), EditBox::MaxLength);
    // A line break becomes one space, so a pasted line takes 8 units and the first 16 hold two of
    // them.
    EXPECT_EQ(box_.text.substr(0, 16), u"máy chủ máy chủ ");
    EXPECT_EQ(box_.caret, EditBox::MaxLength);
    EXPECT_GT(box_.scroll, 0);
}

TEST_F(EditBoxInputTest, TheCaretMovesOverWholeCharacters) {
    // "a", a pair, "e" with two marks typed apart, "b".
    const WideString text = u"a😀e\u0302\u0301b";
    SetEditText(box_, text);
    // The boundaries lie at 0, 1, 3, 6 and 7; the repeated last value shows that one more press
    // stays at the end.
    const size_t right[] = {1, 3, 6, 7, 7};
    for (const size_t expected : right) EXPECT_EQ(Press(Key::Right), expected);
    const size_t left[] = {6, 3, 1, 0, 0};
    for (const size_t expected : left) EXPECT_EQ(Press(Key::Left), expected);

    // Backspace takes one code point, so a mark goes before its letter; Delete takes it all.
    box_.caret = box_.anchor = 6;
    Press(Key::Backspace);
    EXPECT_EQ(box_.text, u"a😀e\u0302b");
    Press(Key::Backspace);
    Press(Key::Backspace);
    EXPECT_EQ(box_.text, u"a😀b");
    Press(Key::Backspace);
    EXPECT_EQ(box_.text, u"ab");
    SetEditText(box_, text);
    box_.caret = box_.anchor = 3;
    Press(Key::Delete);
    EXPECT_EQ(box_.text, u"a😀b");
    Press(Key::Delete);
    Press(Key::Delete);
    EXPECT_EQ(box_.text, u"a😀") << "Delete at the end does nothing";
}

TEST_F(EditBoxInputTest, CtrlMovesByWords) {
    SetEditText(box_, u"https://zevelor.vn thử nghiệm");
    // Letters and punctuation form separate words, and a space is passed together with the word
    // before it: from 16 the caret crosses "vn " to 19.
    const size_t right[] = {5, 8, 15, 16, 19, 23, 29, 29};
    for (const size_t expected : right) EXPECT_EQ(Press(Key::Right, {.ctrl = true}), expected);
    const size_t left[] = {23, 19, 16, 15, 8, 5, 0, 0};
    for (const size_t expected : left) EXPECT_EQ(Press(Key::Left, {.ctrl = true}), expected);

    box_.caret = box_.anchor = 23;
    // Goes back from 23 to the word start at 19, taking the space after the word too.
    Press(Key::Backspace, {.ctrl = true});
    EXPECT_EQ(box_.text, u"https://zevelor.vn nghiệm");
    box_.caret = box_.anchor = 0;
    Press(Key::Delete, {.ctrl = true});
    EXPECT_EQ(box_.text, u"://zevelor.vn nghiệm");
}

TEST_F(EditBoxInputTest, ShiftSelectsAndTheSelectionIsReplaced) {
    SetEditText(box_, u"10.0.0.1");
    Press(Key::Right, {.shift = true});
    Press(Key::Right, {.shift = true});
    EXPECT_EQ(SelectedText(box_), u"10");
    Press(Key::End, {.shift = true});
    EXPECT_EQ(SelectedText(box_), u"10.0.0.1");
    Press(Key::Left, {.shift = true});
    EXPECT_EQ(SelectedText(box_), u"10.0.0.");
    // Without a selection Left would go from 7 to 6.
    EXPECT_EQ(Press(Key::Left), 0u) << "Left ends a selection at its start";
    Press(Key::End);
    Press(Key::Home, {.shift = true});
    EXPECT_EQ(Press(Key::Right), 8u) << "Right ends it at its end";

    Press(Key::A, {.ctrl = true});
    EXPECT_EQ(SelectedText(box_), u"10.0.0.1");
    Press(Key::Backspace);
    EXPECT_TRUE(box_.text.empty());
    SetEditText(box_, u"abcdef");
    box_.anchor = 1;
    box_.caret = 3;
    Press(Key::Delete);
    EXPECT_EQ(box_.text, u"adef");
    // The deletion left the caret at 1, so this selects the "a".
    box_.anchor = 0;
    Press(Key::X, {.ctrl = true});
    EXPECT_EQ(box_.text, u"def");
    EXPECT_FALSE(EditKey(box_, Key::A, {})) << "letters without Ctrl are text, not keys";
    EXPECT_FALSE(EditKey(box_, Key::Other, {}));
}

TEST_F(EditBoxInputTest, TheBoxScrollsToKeepTheCaretInView) {
    SetEditText(box_, u"abcdefghijklmnopqrst");  // 160 Dips in a box of 80
    EXPECT_EQ(box_.scroll, 0);
    Press(Key::End);
    // The caret at 160 stays 1 Dip inside the right edge.
    EXPECT_FLOAT_EQ(box_.scroll, 160 - 79);
    // 40 Dips into the view plus a scroll of 81 is 121, nearest to boundary 15 at 120.
    EXPECT_EQ(CaretAt(box_, 100 + 40), 15u) << "a point inside the scrolled text";
    Press(Key::Left, {.ctrl = true});
    EXPECT_FLOAT_EQ(box_.scroll, 0);
    // A composition at the end pushes the view on.
    Press(Key::End);
    SetComposition(box_, u"xyz");
    EXPECT_FLOAT_EQ(box_.scroll, 160 + 24 - 79);
    SetComposition(box_, u"");
    EXPECT_FLOAT_EQ(box_.scroll, 160 - 79);
    // Deleting from the end leaves no empty room at the right.
    for (int i = 0; i < 15; ++i) Press(Key::Backspace);
    EXPECT_FLOAT_EQ(box_.scroll, 0);
}

TEST_F(EditBoxInputTest, ThePointerFindsTheNearestBoundary) {
    SetEditText(box_, u"a😀e\u0301b");
    const struct {
        float x;
        size_t caret;
    } cases[] = {
        {50, 0}, {100, 0}, {103.9f, 0}, {104.1f, 1}, {110, 1}, {113, 3}, {118, 3}, {121, 5}, {130, 6}, {500, 6},
    };
    // Boundaries 0, 1, 3, 5 and 6 lie at x 100, 108, 116, 124 and 132. The halfway point decides:
    // 103.9 goes to 0 and 104.1 to 1.
    for (const auto& c : cases) EXPECT_EQ(CaretAt(box_, c.x), c.caret) << c.x;
    ClickAt(box_, 113, false);
    ClickAt(box_, 130, true);
    EXPECT_EQ(SelectedText(box_), u"e\u0301b");
    SelectWordAt(box_, 500);
    EXPECT_EQ(SelectedText(box_), u"a😀e\u0301b");

    // Without a measuring canvas every text is 0 wide: a point right of the start is at the end.
    box_.measure = nullptr;
    EXPECT_EQ(CaretAt(box_, 130), 6u);
    EXPECT_EQ(CaretAt(box_, 90), 0u);
}

}  // namespace
}  // namespace launcher
