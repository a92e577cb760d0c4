// Text from outside made fit to lay out: a one-line field shows one line, control characters are
// dropped rather than drawn as boxes, and so are the controls of the bidirectional order (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which only disguise a text; a long
// unbroken word gets places to break, so that no text, whatever its size, costs the frame more
// than a few milliseconds of shaping.
#pragma once

#include <cstddef>

#include "platform/Utf.h"

namespace launcher {

// No one-line box shows anywhere near this many UTF-16 units before its ellipsis.
inline constexpr size_t MaxLineUnits = 1024;

// After this many characters without a place to break, a wrapped text gets one (a zero-width
// space): the text layout's search for a break in a long word grows with the square of its length.
inline constexpr size_t MaxUnbrokenRun = 48;

// The text as one line: each line break (CR LF, CR, LF, U+2028, U+2029) and each tab becomes a
// space; other control characters and the bidirectional controls are dropped.
WideString OneLine(WideView text);

// A text to wrap: CR LF and a lone CR become LF, TAB a space, other control characters and the
// bidirectional controls are dropped, and a break opportunity goes after every MaxUnbrokenRun characters of one word. No
// opportunity splits a surrogate pair, a combining mark from its base or a joined emoji sequence.
WideString Wrappable(WideView text);

}  // namespace launcher
