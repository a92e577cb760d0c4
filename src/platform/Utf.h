// Conversion between UTF-8 and UTF-16 that never fails: what cannot be decoded becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// Text shown on screen, window texts, command lines and the environment are kept as UTF-16.
using WideString = std::u16string;
using WideView = std::u16string_view;

inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The first `units` units of `text` (all of it when shorter), one fewer when the cut would split
// a surrogate pair.
inline WideView CutWhole(WideView text, size_t units) {
    if (text.size() <= units) return text;
    if (units > 0 && IsHighSurrogate(text[units - 1])) --units;
    return text.substr(0, units);
}

// Decodes UTF-8; each maximal invalid subsequence (a stray byte, a cut or overlong sequence, a
// surrogate, a value above U+10FFFF) becomes one U+FFFD.
WideString Utf8ToUtf16(std::string_view utf8);

// Appends one code point as UTF-8 in one to four bytes; the value is not checked, so a lone
// surrogate is written as its own three bytes.
void AppendUtf8(std::string& out, char32_t codePoint);

// Encodes UTF-16; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(WideView utf16);

}  // namespace launcher
