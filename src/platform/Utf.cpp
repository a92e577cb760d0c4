/*
 * Converts text between UTF-8 and UTF-16 in one forward pass each way, writing U+FFFD where the
 * input cannot be decoded instead of failing. Decoding checks a multi-byte sequence as it reads it
 * and goes on from the first byte that does not fit. Encoding joins surrogate pairs into code
 * points and leaves the bytes to AppendUtf8. No state is kept between calls.
 */
#include "platform/Utf.h"

namespace launcher {

namespace {

constexpr char16_t Replacement = 0xFFFD;

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    // Each continuation byte takes six bits and the lead byte the rest: U+20AC becomes E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

WideString Utf8ToUtf16(std::string_view utf8) {
    WideString out;
    // Enough for any input, since no sequence, valid or not, gives more units than it has bytes;
    // four bytes give at most two units.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The sequence length and the allowed range of the second byte (which rules out overlong
        // forms, surrogates and values above U+10FFFF), as in the Unicode table of well-formed UTF-8.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += Replacement;
            ++i;
            continue;
        }
        // Strips the length marker from the lead byte, leaving 5, 4 or 3 bits for lengths 2, 3 and
        // 4. E2 82 AC starts here as 2 and ends the loop as 0x20AC.
        char32_t cp = lead & (0xFF >> (length + 1));
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < length; ++k, ++j) {
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (j >= n || s[j] < lo || s[j] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            // The bytes read so far form one maximal invalid subsequence.
            out += Replacement;
            // The byte that did not fit is not consumed but read again as a lead, so E2 82 41
            // gives U+FFFD and then "A".
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i = j;
    }
    return out;
}

std::string Utf16ToUtf8(WideView utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Replaced here because AppendUtf8 would encode the lone surrogate unchecked.
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace launcher
