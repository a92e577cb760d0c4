/*
 * Edits the text of a one-line box and keeps its caret in view. Positions are indexes of UTF-16
 * units; caret and anchor span the selection and are equal when there is none. Keys and clicks
 * find their position through the stop functions, which keep the caret off the inside of a
 * character, then change the box through MoveTo, DeleteRange or InsertText. Whatever moves the
 * caret must be followed by ScrollToCaret, which works out the scroll offset from measured widths.
 */
#include "shell/EditBoxInput.h"

#include <algorithm>
#include <vector>

#include "platform/Clipboard.h"
#include "screen/EditBoxView.h"
#include "screen/ShownText.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {

namespace {

// Room the caret line takes at the right end of the box.
inline constexpr float CaretWidth = 1;

// The code point starting at `pos` and how many units it takes.
char32_t CodePointAt(WideView text, size_t pos, size_t& length) {
    // `pos` must lie below text.size(). The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600 with length 2; a surrogate without its partner is returned as it is, with length 1.
    const char16_t unit = text[pos];
    if (IsHighSurrogate(unit) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
        length = 2;
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[pos + 1] - 0xDC00);
    }
    length = 1;
    return unit;
}

// Start of the code point that ends at `pos`.
size_t PreviousCodePoint(WideView text, size_t pos) {
    // `pos` must be above 0, or pos - 1 would wrap round; callers test that first.
    if (pos >= 2 && IsLowSurrogate(text[pos - 1]) && IsHighSurrogate(text[pos - 2])) return pos - 2;
    return pos - 1;
}

// Marks that belong to the character before them (Vietnamese tone marks typed apart among them).
bool IsCombining(char32_t c) {
    // Variation selectors (FE00 to FE0F) and the zero width joiner (200D) count as marks too, so
    // the caret does not stop before them.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D;
}

// The caret stops between characters: never inside a surrogate pair, never before a mark.
size_t NextStop(WideView text, size_t pos) {
    // At the end the position stays put, which makes Delete there an empty erase. In "e", U+0301,
    // "x" the stop after 0 is 2: the loop's condition reads the mark and sets the length that its
    // body adds.
    if (pos >= text.size()) return text.size();
    size_t length = 0;
    CodePointAt(text, pos, length);
    pos += length;
    while (pos < text.size() && IsCombining(CodePointAt(text, pos, length))) pos += length;
    return pos;
}

// Steps back over marks until it reaches the character that carries them, or 0 when the text
// starts with marks. At 0 it returns 0.
size_t PreviousStop(WideView text, size_t pos) {
    while (pos > 0) {
        pos = PreviousCodePoint(text, pos);
        size_t length = 0;
        if (!IsCombining(CodePointAt(text, pos, length))) break;
    }
    return pos;
}

enum class CharClass { Space, Punctuation, Word };

// `pos` must lie below text.size(). Everything from 0x80 up except the two wide spaces is Word, so
// accented letters do not split a word. "192.168" is three runs: "192", "." and "168".
CharClass ClassAt(WideView text, size_t pos) {
    size_t length = 0;
    const char32_t c = CodePointAt(text, pos, length);
    if (c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000) return CharClass::Space;
    if (c < 0x80 && c != u'_' && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
        !(c >= u'A' && c <= u'Z')) {
        return CharClass::Punctuation;
    }
    return CharClass::Word;
}

// The start of the next word: past the run the caret is in, then past spaces.
size_t NextWordStop(WideView text, size_t pos) {
    // In "ab, cd" the stops from 0 are 2 (the comma is a run of its own), then 4 (past the comma
    // and the space), then 6.
    if (pos >= text.size()) return text.size();
    const CharClass start = ClassAt(text, pos);
    if (start != CharClass::Space) {
        while (pos < text.size() && ClassAt(text, pos) == start) pos = NextStop(text, pos);
    }
    while (pos < text.size() && ClassAt(text, pos) == CharClass::Space) pos = NextStop(text, pos);
    return pos;
}

// The start of the word before the caret: back over spaces, then over one run.
size_t PreviousWordStop(WideView text, size_t pos) {
    while (pos > 0 && ClassAt(text, PreviousStop(text, pos)) == CharClass::Space) {
        pos = PreviousStop(text, pos);
    }
    // Only spaces stood before the caret, or nothing did. Going on would have ClassAt read a
    // character that is not before the caret, or not there at all in an empty text.
    if (pos == 0) return 0;
    const CharClass run = ClassAt(text, PreviousStop(text, pos));
    while (pos > 0 && ClassAt(text, PreviousStop(text, pos)) == run) pos = PreviousStop(text, pos);
    return pos;
}

size_t SelectionStart(const EditBox& box) { return std::min(box.caret, box.anchor); }
size_t SelectionEnd(const EditBox& box) { return std::max(box.caret, box.anchor); }

// The longest start of `text` that fits `room` units without ending inside a surrogate pair.
void CutTo(WideString& text, size_t room) { text.resize(CutWhole(text, room).size()); }

// Needs from <= to. Caret and anchor both move to `from`, so neither is left beyond the shortened
// text.
void DeleteRange(EditBox& box, size_t from, size_t to) {
    box.text.erase(from, to - from);
    box.caret = box.anchor = from;
}

void DeleteSelection(EditBox& box) { DeleteRange(box, SelectionStart(box), SelectionEnd(box)); }

// With `extend` the anchor stays where the selection began, and only the caret's end of it moves.
void MoveTo(EditBox& box, size_t pos, bool extend) {
    box.caret = pos;
    if (!extend) box.anchor = pos;
}

// Without a selection the clipboard keeps what it holds.
void Copy(const EditBox& box) {
    if (box.caret != box.anchor) SetClipboardText(ToUtf8(SelectedText(box)));
}

// An empty clipboard leaves the selection alone instead of deleting it.
void Paste(EditBox& box) {
    const std::string text = GetClipboardText();
    if (!text.empty()) InsertText(box, ToWide(text));
}

// A box without `measure` gets width 0 for every text, which leaves its scroll at 0.
float Measure(const EditBox& box, WideView text) {
    if (!box.measure || text.empty()) return 0;
    // Laid out as the kit measures one line, so the caret sits where the drawn text ends.
    TextBlock block;
    block.text = WideString(text);
    block.font = EditFont;
    block.maxWidth = 4000;
    block.maxHeight = 100;
    return box.measure->MeasureText(block).x;
}

}  // namespace

// Line breaks are dealt with before the cut, so the limit applies to the text as stored. The caret
// goes to the start, where a scroll of 0 already shows it.
void SetEditText(EditBox& box, WideView text) {
    box.text = OneLine(text);
    CutTo(box.text, EditBox::MaxLength);
    box.caret = box.anchor = 0;
    box.composition.clear();
    box.scroll = 0;
}

void SelectAll(EditBox& box) {
    box.anchor = 0;
    box.caret = box.text.size();
    ScrollToCaret(box);
}

void InsertText(EditBox& box, WideView text) {
    WideString line = OneLine(text);
    const size_t start = SelectionStart(box);
    const size_t end = SelectionEnd(box);
    // The selection counts as free room because it is replaced: with 10 units of which 4 are
    // selected, 6 are kept and MaxLength - 6 may come in. Longer input loses its end. The
    // comparison below keeps the unsigned subtraction from wrapping.
    const size_t kept = box.text.size() - (end - start);
    CutTo(line, kept < EditBox::MaxLength ? EditBox::MaxLength - kept : 0);
    box.text.replace(start, end - start, line);
    box.caret = box.anchor = start + line.size();
    ScrollToCaret(box);
}

WideString SelectedText(const EditBox& box) {
    return box.text.substr(SelectionStart(box), SelectionEnd(box) - SelectionStart(box));
}

// Returns true for a key the box takes, even if nothing changes, such as Backspace at the start;
// false leaves the key to the caller.
bool EditKey(EditBox& box, Key key, KeyModifiers modifiers) {
    // A view into box.text, so each case works out its positions before it edits and does not read
    // the view afterwards.
    const WideView text = box.text;
    const bool selected = box.caret != box.anchor;
    const bool ctrl = modifiers.ctrl;
    const bool shift = modifiers.shift;
    switch (key) {
    case Key::Left:
        // A plain arrow only collapses the selection to the edge on its side; with Ctrl or Shift
        // it moves on from the caret.
        if (selected && !shift && !ctrl) {
            MoveTo(box, SelectionStart(box), false);
        } else {
            MoveTo(box, ctrl ? PreviousWordStop(text, box.caret) : PreviousStop(text, box.caret),
                   shift);
        }
        break;
    case Key::Right:
        if (selected && !shift && !ctrl) {
            MoveTo(box, SelectionEnd(box), false);
        } else {
            MoveTo(box, ctrl ? NextWordStop(text, box.caret) : NextStop(text, box.caret), shift);
        }
        break;
    case Key::Home:
        MoveTo(box, 0, shift);
        break;
    case Key::End:
        MoveTo(box, text.size(), shift);
        break;
    case Key::Backspace:
        if (selected) {
            DeleteSelection(box);
        } else if (box.caret > 0) {
            // One code point at a time, so a mark typed apart goes before its letter.
            DeleteRange(box,
                        ctrl ? PreviousWordStop(text, box.caret) : PreviousCodePoint(text, box.caret),
                        box.caret);
        }
        break;
    case Key::Delete:
        if (selected && shift && !ctrl) {
            Copy(box);
            DeleteSelection(box);
        } else if (selected) {
            DeleteSelection(box);
        } else {
            // Unlike Backspace, this removes a whole character together with its marks.
            DeleteRange(box, box.caret,
                        ctrl ? NextWordStop(text, box.caret) : NextStop(text, box.caret));
        }
        break;
    case Key::Insert:
        if (ctrl && !shift) {
            Copy(box);
        } else if (shift && !ctrl) {
            Paste(box);
        } else {
            // Insert alone, or with both modifiers, is not an editing key here.
            return false;
        }
        break;
    case Key::A:
        if (!ctrl) return false;
        SelectAll(box);
        break;
    case Key::C:
        if (!ctrl) return false;
        Copy(box);
        break;
    case Key::X:
        if (!ctrl) return false;
        Copy(box);
        if (selected) DeleteSelection(box);
        break;
    case Key::V:
        if (!ctrl) return false;
        Paste(box);
        break;
    default:
        return false;
    }
    ScrollToCaret(box);
    return true;
}

// The composition stays out of box.text and is only measured as if it stood at the caret, so
// ScrollToCaret can make room for it.
void SetComposition(EditBox& box, WideView text) {
    box.composition = OneLine(text);
    ScrollToCaret(box);
}

size_t CaretAt(const EditBox& box, float x) {
    const WideView text = box.text;
    std::vector<size_t> stops{0};
    for (size_t pos = 0; pos < text.size();) stops.push_back(pos = NextStop(text, pos));
    // From the window's coordinates to a distance from the start of the text: with the box at 20
    // and a scroll of 30, x = 50 becomes 60.
    const float target = x - box.box.left + box.scroll;
    // The widths grow with the stop, so the nearest one is next to the first that reaches x.
    size_t low = 0, high = stops.size() - 1;
    // Besides answering a click past the end, this ensures that the search below has a stop that
    // reaches beyond the target.
    if (TextWidthTo(box, stops[high]) <= target) return stops[high];
    while (low < high) {
        // Halving the range means that only a few of the widths are measured, each of which costs
        // a text layout.
        const size_t middle = (low + high) / 2;
        if (TextWidthTo(box, stops[middle]) < target) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) return 0;
    const float after = TextWidthTo(box, stops[low]);
    const float before = TextWidthTo(box, stops[low - 1]);
    // A tie goes to the earlier stop: with stops at 10 and 18, a target of 14 is 4 from both and
    // gives the one at 10.
    return target - before <= after - target ? stops[low - 1] : stops[low];
}

void ClickAt(EditBox& box, float x, bool extend) {
    MoveTo(box, CaretAt(box, x), extend);
    ScrollToCaret(box);
}

void SelectWordAt(EditBox& box, float x) {
    const WideView text = box.text;
    size_t pos = CaretAt(box, x);
    if (text.empty()) return MoveTo(box, 0, false);
    // Past the last character there is nothing to classify, so the last character's run is taken.
    if (pos == text.size()) pos = PreviousStop(text, pos);
    const CharClass run = ClassAt(text, pos);
    size_t start = pos;
    while (start > 0 && ClassAt(text, PreviousStop(text, start)) == run) {
        start = PreviousStop(text, start);
    }
    size_t end = pos;
    while (end < text.size() && ClassAt(text, end) == run) end = NextStop(text, end);
    // The caret goes to the end of the run: in "foo bar", position 4 selects from 4 to 7.
    box.anchor = start;
    box.caret = end;
    ScrollToCaret(box);
}

float TextWidthTo(const EditBox& box, size_t length) {
    return Measure(box, WideView(box.text).substr(0, length));
}

// Reads box.box, so the box needs its current rectangle before this is called.
void ScrollToCaret(EditBox& box) {
    const float width = box.box.Width();
    if (width <= CaretWidth) {
        box.scroll = 0;
        return;
    }
    const WideView text = box.text;
    const WideString before = WideString(text.substr(0, box.caret)) + box.composition;
    const float caretX = TextWidthTo(box, box.caret);
    const float composedX = box.composition.empty() ? caretX : Measure(box, before);
    const float total = Measure(box, before + WideString(text.substr(box.caret)));
    float scroll = box.scroll;
    // First the end of the composition is brought in at the right, then the caret at the left,
    // which wins if both do not fit. With a width of 101 (100 usable), a composition ending at 260
    // asks for a scroll of 160; a caret at 130 then lowers it to 130. A total of 300 would allow
    // up to 200, so 130 stays.
    if (composedX - scroll > width - CaretWidth) scroll = composedX - (width - CaretWidth);
    if (caretX < scroll) scroll = caretX;
    // No empty room at the right while part of the text is scrolled out at the left.
    scroll = std::min(scroll, std::max(0.0f, total - (width - CaretWidth)));
    box.scroll = std::max(0.0f, scroll);
}

}  // namespace launcher
