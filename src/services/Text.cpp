/*
 * Holds the interface language and the text helpers built on it: UTF-8 and UTF-16 conversion,
 * number, size and duration formatting, trimming, byte rate parsing, and the launcher's
 * two-language messages. A message is a TextPair carrying both languages, so the choice between
 * them is made only when Shown passes it to Tr, which reads InterfaceLanguage at that moment. Text
 * returned by Tr, Shown or CountOf is already in one language and does not follow a later switch.
 */
#include "services/Text.h"

#include <cstdio>

namespace launcher {

std::atomic<UiLanguage> InterfaceLanguage{UiLanguage::Vietnamese};

namespace {

// Widens the plain ASCII text of a fixed format.
WideString WidenAscii(const char* text) {
    WideString out;
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended where char
    // is signed.
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

WideString Shown(const TextPair& text) { return Tr(text.en, text.vi); }

// Fills both languages with the same text, so Shown gives it unchanged whichever is set.
TextPair Untranslated(WideView text) { return {WideString(text), WideString(text)}; }

std::string ToUtf8(WideView text) { return Utf16ToUtf8(text); }

WideString ToWide(std::string_view text) { return Utf8ToUtf16(text); }

WideString Decimal(int64_t value) { return ToWide(std::to_string(value)); }

WideString FormatSize(int64_t bytes) {
    char buffer[32];
    if (bytes < 1'000'000'000) {
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return WidenAscii(buffer);
}

WideString CountOf(int64_t count, WideView one, WideView many, WideView vietnamese) {
    // Only a count of exactly 1 takes the singular, so 0 takes `many`; Vietnamese has one form for
    // every count.
    return Decimal(count) + u" " + WideString(Tr(count == 1 ? one : many, vietnamese));
}

// Minutes are padded only once hours are shown: 65 gives "1:05" and 3725 gives "1:02:05".
WideString FormatDuration(int64_t seconds) {
    char buffer[32];
    const long long s = seconds;
    if (s < 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    }
    return WidenAscii(buffer);
}

std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsTrimmed(text[begin])) ++begin;
    while (end > begin && IsTrimmed(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// Digits with an optional k, m or g suffix in powers of 1024: "512k" gives 524288. Signs, spaces,
// fractions and a suffix without digits give nothing.
std::optional<uint64_t> ParseByteRate(std::string_view text) {
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k': case 'K': unit = uint64_t{1} << 10; break;
        case 'm': case 'M': unit = uint64_t{1} << 20; break;
        case 'g': case 'G': unit = uint64_t{1} << 30; break;
        default: break;
        }
        if (unit > 1) text.remove_suffix(1);
    }
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the loop below
    // cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Dividing first finds an overflow before the product could wrap: with "g" the largest
    // accepted value is 17179869183.
    if (value > UINT64_MAX / unit) return std::nullopt;
    return value * unit;
}

WideString Tr(WideView en, WideView vi) {
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return WideString(InterfaceLanguage.load(std::memory_order_relaxed) == UiLanguage::English ? en : vi);
}

// These codes are also the keys by which per-language changelog arrays are looked up in the news
// document.
std::string LanguageCode(UiLanguage language) { return language == UiLanguage::English ? "en" : "vi"; }

UiLanguage OtherLanguage(UiLanguage language) {
    return language == UiLanguage::English ? UiLanguage::Vietnamese : UiLanguage::English;
}

TextPair SignedFolderRefusesUnsignedText() {
    return {u"this game folder holds a signed release: it takes no unsigned server",
            u"thư mục game này đã có bản phát hành được ký: không nhận máy chủ chưa ký"};
}

}  // namespace launcher

namespace launcher {

TextPair NewReleaseBeforePlayText() {
    return {u"A new version is out: updating before you play…",
            u"Đã có phiên bản mới: đang cập nhật trước khi vào game…"};
}

TextPair NewReleaseOutText() {
    return {u"A new version is out: UPDATE installs it.", u"Đã có phiên bản mới: bấm CẬP NHẬT để cài đặt."};
}

TextPair UpdateButtonText() { return {u"UPDATE", u"CẬP NHẬT"}; }

TextPair PlayUncheckedText() {
    return {u"Could not check for a new version: starting the installed game…",
            u"Không kiểm tra được phiên bản mới: đang mở bản game đã cài…"};
}

TextPair NotEnoughSpaceText(int64_t needed, int64_t available) {
    const WideString need = FormatSize(needed);
    // A negative amount is shown as "0.0 MB" rather than with a minus sign.
    const WideString free = FormatSize(available < 0 ? 0 : available);
    return {u"not enough free space: needs " + need + u", " + free + u" free",
            u"không đủ dung lượng trống: cần " + need + u", còn trống " + free};
}

TextPair NoRoomForPrefixText(int64_t needed, int64_t available) {
    const WideString need = FormatSize(needed);
    const WideString free = FormatSize(available < 0 ? 0 : available);
    return {u"no room for Wine's prefix: needs " + need + u", " + free + u" free.",
            u"thiếu dung lượng cho Wine: cần " + need + u", còn trống " + free + u"."};
}

}  // namespace launcher
