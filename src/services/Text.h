// Text helpers: UTF-8/UTF-16 conversion, sizes and times for display, trimming, and the choice
// between the English and the Vietnamese text of a pair.
#pragma once

#include <atomic>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Utf.h"

namespace launcher {

std::string ToUtf8(WideView text);
WideString ToWide(std::string_view text);

// The number in decimal digits, as the window shows counts and values.
WideString Decimal(int64_t value);
// "%.1f MB" below 1 GB, else "%.2f GB", in the decimal units the desktop's file manager shows
// (1 MB = 10^6 bytes): the one formatter of sizes for the window, the tools and the errors.
WideString FormatSize(int64_t bytes);
// A count with its noun in the interface language: "1 file", "2 files", "0 files"; a Vietnamese
// noun has one form for every count ("1 file", "2 file").
WideString CountOf(int64_t count, WideView one, WideView many, WideView vietnamese);
// "m:ss" below an hour, else "h:mm:ss".
WideString FormatDuration(int64_t seconds);

// Removes spaces, tabs, CR and LF at both ends.
std::string Trim(std::string_view text);

// A rate in bytes per second as curl's --limit-rate takes it: a whole number, with an optional
// K, M or G (either case) for 1024, 1024² or 1024³. Empty for anything else, or one too large.
std::optional<uint64_t> ParseByteRate(std::string_view text);

// A language of the interface.
enum class UiLanguage : uint8_t { Vietnamese, English };

// The interface language. Changed on the window's thread only; read by every thread that picks a
// text, so it stays process-wide.
extern std::atomic<UiLanguage> InterfaceLanguage;

// The text of the current interface language; the English text comes first.
WideString Tr(WideView en, WideView vi);

// A text in both interface languages. Results keep both and the window picks one as it paints, so
// what is shown follows a change of language.
struct TextPair {
    WideString en;
    WideString vi;
    bool empty() const { return en.empty() && vi.empty(); }
    bool operator==(const TextPair&) const = default;
};

// The pair's text in the current interface language.
WideString Shown(const TextPair& text);
// One text for both languages: a server's own words, a path.
TextPair Untranslated(WideView text);
// The refusal of an unsigned server by a game folder that has held a signed release: only a fresh
// folder is installed unsigned.
TextPair SignedFolderRefusesUnsignedText();
// "en" or "vi", as launcher.ini, config.ini and the documents name the language.
std::string LanguageCode(UiLanguage language);
// English for Vietnamese and Vietnamese for English.
UiLanguage OtherLanguage(UiLanguage language);

}  // namespace launcher

namespace launcher {

// ---- Texts of a launcher that keeps up with the server ------------------------------------------

// The status line while PLAY, having found a new release, updates first.
TextPair NewReleaseBeforePlayText();
// The status line once a check found a new release while the launcher stood at Ready, and the
// main button's label then.
TextPair NewReleaseOutText();
TextPair UpdateButtonText();
// The status line while PLAY starts the installed game because the check could not be made.
TextPair PlayUncheckedText();

// A disk short of space: how much the work needs and how much is free, in FormatSize's units.
TextPair NotEnoughSpaceText(int64_t needed, int64_t available);
// The same for Wine's prefix, short enough to stand whole after "Cannot start the game: ".
TextPair NoRoomForPrefixText(int64_t needed, int64_t available);

}  // namespace launcher
