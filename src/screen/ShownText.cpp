#include "screen/ShownText.h"

namespace launcher {

namespace {

constexpr char16_t ZeroWidthSpace = 0x200B;
constexpr char16_t ZeroWidthJoiner = 0x200D;

// The marks, embeddings, overrides and isolates that steer the bidirectional order. From outside
// they only disguise a text: a right-to-left override shows "evil.exe" as "exe.live", and
// right-to-left marks at its start and before the dot show it as "exe.evil". Text in
// right-to-left scripts reads right without them.
bool IsBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// C0 and C1 controls, DEL and the bidirectional controls; the line and paragraph separators are
// treated as line breaks.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsBidiControl(c); }
bool IsLineSeparator(char16_t c) { return c == 0x2028 || c == 0x2029; }

// Characters that attach to the one before them, so no break may go in front of them.
bool AttachesToPrevious(char16_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == ZeroWidthJoiner || IsLowSurrogate(c) ||
           // Emoji modifiers and tags come as low surrogates, covered above.
           c == 0x3099 || c == 0x309A;
}

// Places where the layout may already break a line.
bool IsBreak(char16_t c) { return c == u' ' || c == u'\n' || c == u'-' || c == u'/' || c == ZeroWidthSpace; }

}  // namespace

WideString OneLine(WideView text) {
    WideString line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n' || c == u'\t' || IsLineSeparator(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            line += u' ';
        } else if (!IsControl(c)) {
            line += c;
        }
    }
    return line;
}

WideString Wrappable(WideView text) {
    WideString out;
    out.reserve(text.size() + text.size() / MaxUnbrokenRun);
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
            c = u'\n';
        } else if (IsLineSeparator(c)) {
            c = u'\n';
        } else if (c == u'\t') {
            c = u' ';
        } else if (IsControl(c) && c != u'\n') {
            continue;
        }
        if (IsBreak(c)) {
            run = 0;
        } else if (run >= MaxUnbrokenRun && !AttachesToPrevious(c) && !out.empty() &&
                   out.back() != ZeroWidthJoiner) {
            out += ZeroWidthSpace;
            run = 0;
        }
        out += c;
        if (!IsBreak(c)) ++run;
    }
    return out;
}

}  // namespace launcher
