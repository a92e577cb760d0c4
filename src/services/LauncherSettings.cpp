/*
 * Loads the launcher's preferences from an INI file and writes three of them back. Loading
 * normalises each raw text and, with no language entry, asks the desktop's locale variables
 * instead. Both directions take the file's location from one function, so they agree on it.
 */
#include "services/LauncherSettings.h"

#include "platform/Ascii.h"
#include "platform/Environment.h"
#include "platform/Ini.h"
#include "services/GameFolder.h"
#include "services/Text.h"

namespace launcher {

Path LauncherIniPath() { return GameFolder / "launcher.ini"; }

bool IsEnglishCode(std::string_view code) {
    return ToLowerAscii(Trim(code)).starts_with("en");
}

bool DesktopSpeaksVietnamese() {
    // The first variable that is set and not empty decides, as for the C library's messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::optional<std::string> value = GetEnvironment(name);
        // With LC_ALL=C and LANG=vi_VN the answer is false, since LANG is not reached.
        if (value && !value->empty()) return ToLowerAscii(*value).starts_with("vi");
    }
    return false;
}

LauncherSettings LoadLauncherSettings() {
    const Path file = LauncherIniPath();
    LauncherSettings settings;
    const std::string language = IniReadString(file, "Launcher", "Language", "");
    // An entry such as "fr" gives Vietnamese, while no entry under a French desktop gives English.
    const bool english = language.empty() ? !DesktopSpeaksVietnamese() : IsEnglishCode(language);
    settings.language = english ? UiLanguage::English : UiLanguage::Vietnamese;
    std::string url = Trim(IniReadString(file, "Launcher", "ContentUrl", ""));
    while (!url.empty() && url.back() == '/') url.pop_back();
    // Trimming came first, so slashes before trailing blanks go too; "/" alone ends up empty,
    // meaning no override.
    settings.contentUrl = std::move(url);
    settings.closeOnPlay = IniReadInt(file, "Launcher", "CloseOnPlay", 1) != 0;
    // A whole number of KiB per second; anything else, or more than a TiB per second, is no cap.
    const std::string cap = Trim(IniReadString(file, "Launcher", "MaxDownloadKBps", ""));
    // The digit check keeps signs and suffixes from the parser: "500K" is no cap.
    const std::optional<uint64_t> kib = cap.find_first_not_of("0123456789") == std::string::npos
                                            ? ParseByteRate(cap)
                                            : std::nullopt;
    // 1073741823 is kept; 1073741824 (2^30) becomes 0.
    settings.maxDownloadKBps = kib && *kib < (uint64_t{1} << 30) ? static_cast<int64_t>(*kib) : 0;
    settings.runner = Trim(IniReadString(file, "Launcher", "Runner", ""));
    settings.proton = Trim(IniReadString(file, "Launcher", "Proton", ""));
    return settings;
}

bool SaveLauncherSettings(const LauncherSettings& settings) {
    const Path file = LauncherIniPath();
    // A failure at ContentUrl leaves CloseOnPlay unwritten.
    return IniWriteString(file, "Launcher", "Language", LanguageCode(settings.language)) &&
           IniWriteString(file, "Launcher", "ContentUrl", settings.contentUrl) &&
           IniWriteString(file, "Launcher", "CloseOnPlay", settings.closeOnPlay ? "1" : "0");
}

}  // namespace launcher
