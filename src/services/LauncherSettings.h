// The launcher's own preferences in launcher.ini beside it: interface language, update server
// override, whether to close when the game starts, a cap on the download speed and the runner of
// a Windows game client with its Proton. Read once per run.
#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"
#include "services/Text.h"

namespace launcher {

struct LauncherSettings {
    // Interface language: English, else Vietnamese. Without a language in launcher.ini, the
    // desktop's: Vietnamese for a Vietnamese locale, English for any other.
    UiLanguage language = UiLanguage::Vietnamese;
    std::string contentUrl{};  // base URL of every service when set, without a trailing "/"
    bool closeOnPlay = true;  // close the launcher once the game has started
    // The most every download together may take, in KiB per second; 0: no cap. Set by hand in
    // launcher.ini as MaxDownloadKBps; the dialog leaves it as it is.
    int64_t maxDownloadKBps = 0;
    // The compatibility runner of a Windows game client, a path or a command name, trimmed; empty:
    // umu-run where installed, else wine. Set by hand in launcher.ini as Runner; the dialog leaves
    // it as it is.
    std::string runner{};
    // The Proton that umu-run uses (its PROTONPATH: a folder or a version name), trimmed; empty:
    // umu-run's own choice. Set by hand in launcher.ini as Proton.
    std::string proton{};
};

// The game folder's launcher.ini.
Path LauncherIniPath();

// True for a code that trimmed and lowered starts with "en": "en", "EN", "en-US", "English".
bool IsEnglishCode(std::string_view code);

// True when the locale of the desktop's messages (LC_ALL, LC_MESSAGES, LANG) is Vietnamese.
bool DesktopSpeaksVietnamese();

// A missing or unreadable file gives the defaults.
LauncherSettings LoadLauncherSettings();

// Writes the language, then the override, then the close flag, stopping at the first failure;
// true when all three were written.
bool SaveLauncherSettings(const LauncherSettings& settings);

}  // namespace launcher
