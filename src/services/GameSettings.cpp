/*
 * Finds the copies of config.ini, reads the settings from one of them and writes changes to every
 * copy in use. LoadGameSettings takes the first file that exists among the per-user copy, the game
 * folder's and the template, and does not merge them. Both save functions go through
 * ConfigTargets, which first creates the game folder's file if it is missing, so a save can create
 * a file while a load cannot. The paths hang on GameFolder, which must be set before any of this
 * is called. The window sizes for the settings dialog are worked out separately, from the display
 * modes the caller passes in.
 */
#include "services/GameSettings.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/Ascii.h"
#include "platform/Environment.h"
#include "platform/Ini.h"
#include "services/GameFolder.h"
#include "services/ServerAddress.h"
#include "services/Text.h"

namespace launcher {

namespace {

constexpr std::string_view ConnectionSection = "CONNECTION SETTINGS";

// Longest ZE_USER_FOLDER value taken, in UTF-16 units as the Windows buffer of 260 counts them;
// a longer one is treated as unset.
constexpr size_t MaxUserFolderUnits = 259;

// Spelled out as ASCII ranges: every byte of a non-ASCII UTF-8 character fails, and so do both
// path separators.
bool IsFolderNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '.' || c == '_';
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Flag(bool value) { return value ? "1" : "0"; }

// Applied on reading and on writing, so a volume of 15 in the file is shown as 10 and saved as 10.
int32_t ClampVolume(int32_t value) { return std::clamp(value, 0, 10); }

}  // namespace

Path GameConfigPath() { return GameFolder / "config.ini"; }

Path ConfigTemplatePath() { return GameFolder / "config.ini.template"; }

// Gives a path whether or not the file exists; callers test for that. ZE_USER_FOLDER names the
// folder that directly holds config.ini, without the "ZeRuva" level or UserFolderName below it.
Path UserConfigPath() {
    if (auto folder = GetEnvironment("ZE_USER_FOLDER");
        folder && !folder->empty() && ToWide(*folder).size() <= MaxUserFolderUnits) {
        return Path(*folder) / "config.ini";
    }
    const Path roaming = RoamingDataFolder();
    if (roaming.empty()) return {};
    return roaming / "ZeRuva" / UserFolderName() / "config.ini";
}

std::string UserFolderName() {
    const std::string name = Trim(IniReadString(ConfigTemplatePath(), "Client", "Name", ""));
    // The name becomes one level of a path, so a leading dot is refused, which rules out "." and
    // "..", and IsFolderNameByte rules out separators.
    const bool accepted = !name.empty() && name.size() <= 64 && name.front() != '.' &&
                          std::all_of(name.begin(), name.end(), IsFolderNameByte);
    return accepted ? name : FallbackUserFolderName(GameFolder);
}

std::string FallbackUserFolderName(const Path& folder) {
    // Trailing separators are dropped before hashing, so "/games/ze/" and "/games/ze" give the
    // same name; a lone "/" is kept. Changing anything in this method would make existing installs
    // look for their per-user copy in another folder.
    std::string path = folder.string();
    while (path.size() >= 2 && IsSeparator(path.back())) path.pop_back();

    // 64-bit FNV-1a; only the low 32 bits are kept.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : path) {
        // The cast matters: a negative char would otherwise be sign-extended and flip the upper
        // bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }

    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    std::string name = path.substr(start);
    for (char& c : name) {
        if (!IsFolderNameByte(c)) c = '_';
    }
    // After the replacement above each byte is plain ASCII, so the cut cannot split a character.
    name.resize(std::min<size_t>(name.size(), 32));
    // The name is empty when the path is only a root such as "/".
    if (name.empty() || name.front() == '.') name = "ZeRuva";

    char suffix[16];
    // Padded with zeros to eight digits, so a hash of 0x1f gives "-0000001f"; with its final zero
    // the suffix takes 10 of the 16 bytes.
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(hash & 0xffffffffU));
    return name + suffix;
}

GameSettings LoadGameSettings() {
    Path file;
    if (const Path user = UserConfigPath(); !user.empty() && PathExists(user)) {
        file = user;
    } else {
        file = GameConfigPath();
        if (!PathExists(file)) file = ConfigTemplatePath();
    }
    // False only when the template is missing as well; the reads below then give their defaults.
    const bool exists = PathExists(file);

    GameSettings settings;
    settings.width = IniReadInt(file, "Window", "Width", 1024);
    settings.height = IniReadInt(file, "Window", "Height", 768);
    // "Mode" wins over the "Windowed" key, which decides only when Mode is missing or holds
    // another word. The comparison is case-sensitive, and fullscreenMode keeps its default unless
    // Mode names a full-screen kind.
    const std::string mode = Trim(IniReadString(file, "Window", "Mode", ""));
    if (mode == "Windowed") {
        settings.windowed = true;
    } else if (mode == "Borderless" || mode == "Fullscreen") {
        settings.windowed = false;
        settings.fullscreenMode = ToWide(mode);
    } else {
        settings.windowed = IniReadInt(file, "Window", "Windowed", 1) != 0;
    }
    settings.soundVolume = ClampVolume(IniReadInt(file, "Audio", "SoundVolume", 5));
    settings.musicVolume = ClampVolume(IniReadInt(file, "Audio", "MusicVolume", 5));
    // A file that exists but has no Locale means "en". With no file at all, or an empty Locale,
    // the launcher's own interface language is used.
    settings.locale = IniReadString(file, "UI", "Locale", exists ? "en" : "");
    if (settings.locale.empty()) settings.locale = LanguageCode(InterfaceLanguage.load());
    settings.vsync = IniReadInt(file, "Render", "VSync", 1) != 0;
    const std::string look = ToLowerAscii(Trim(IniReadString(file, "Render", "Look", "Classic")));
    // Any value other than "enhanced", in whatever letter case, counts as Classic.
    settings.look = look == "enhanced" ? "Enhanced" : "Classic";
    settings.serverIp = Trim(IniReadString(file, ConnectionSection, "ServerIP", ""));
    settings.serverPort = IniReadInt(file, ConnectionSection, "ServerPort", 44406);

    // The template ships with a placeholder address; only a web address in it is meant for use.
    if ((file == ConfigTemplatePath() || !exists) && !IsWebAddress(settings.serverIp)) {
        settings.serverIp.clear();
    }
    return settings;
}

Path EnsureGameConfig() {
    const Path config = GameConfigPath();
    // An existing file is returned untouched; the Locale below is written only on the way that
    // follows a missing file.
    if (PathExists(config)) return config;
    // The template's text goes into a new settings file, not the template itself: the copy has
    // none of the template's permission bits (a set-user-id bit included, or no write
    // permission), and a template too large for the settings reader, which could never be
    // changed afterwards, is not copied at all. A failure shows in the writes.
    const std::optional<std::string> text = IniReadFile(ConfigTemplatePath());
    // When the template cannot be read or copied, an empty file is made instead, unless a file has
    // appeared at that path by then.
    if (!(text && ReplaceFileContents(config, *text)) && !PathExists(config)) CreateNewFile(config);
    IniWriteString(config, "UI", "Locale", LanguageCode(InterfaceLanguage.load()));
    return config;
}

std::vector<Path> ConfigTargets() {
    std::vector<Path> targets{EnsureGameConfig()};
    if (Path user = UserConfigPath(); !user.empty() && PathExists(user)) {
        targets.push_back(std::move(user));
    }
    return targets;
}

bool SaveGameSettings(const GameSettings& settings) {
    const bool enhanced = ToLowerAscii(Trim(settings.look)) == "enhanced";
    const std::string look = enhanced ? "Enhanced" : "Classic";
    bool ok = true;
    for (const Path& file : ConfigTargets()) {
        // Every key is attempted even after a failure; nothing is rolled back.
        const auto write = [&](std::string_view section, std::string_view key,
                               std::string_view value) {
            if (!IniWriteString(file, section, key, value)) ok = false;
        };
        write("Window", "Width", std::to_string(settings.width));
        write("Window", "Height", std::to_string(settings.height));
        // Mode and Windowed are written together so that they agree, since LoadGameSettings looks
        // at Mode first and falls back on Windowed.
        write("Window", "Mode", settings.windowed ? "Windowed" : ToUtf8(settings.fullscreenMode));
        write("Window", "Windowed", Flag(settings.windowed));
        write("Audio", "SoundVolume", std::to_string(ClampVolume(settings.soundVolume)));
        write("Audio", "MusicVolume", std::to_string(ClampVolume(settings.musicVolume)));
        write("UI", "Locale", settings.locale);
        write("Render", "VSync", Flag(settings.vsync));
        write("Render", "Look", look);
        // An empty address leaves the stored one alone. LoadGameSettings clears a template's
        // placeholder, so saving other settings does not blank the key.
        if (!settings.serverIp.empty()) write(ConnectionSection, "ServerIP", settings.serverIp);
        write(ConnectionSection, "ServerPort", std::to_string(settings.serverPort));
    }
    return ok;
}

bool SaveServerAddress(std::string_view address) {
    bool ok = true;
    for (const Path& file : ConfigTargets()) {
        // A copy that already holds the address is not written, so it cannot make the result
        // false.
        if (Trim(IniReadString(file, ConnectionSection, "ServerIP", "")) == address) continue;
        if (!IniWriteString(file, ConnectionSection, "ServerIP", address)) ok = false;
    }
    return ok;
}

std::vector<DisplaySize> ListDisplayModes(const std::vector<DisplayMode>& reported,
                                          int screenWidth, int screenHeight) {
    // The set drops duplicates and sorts by width, then height, through DisplaySize's comparison.
    std::set<DisplaySize> sizes;
    for (const DisplayMode& mode : reported) {
        if (mode.width >= 800 && mode.height >= 600 && mode.bitsPerPixel >= 24) {
            sizes.insert({mode.width, mode.height});
        }
    }
    static constexpr DisplaySize Standard[] = {
        {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024},
        {1366, 768},  {1600, 900},  {1920, 1080}, {2560, 1440},
    };
    for (const DisplaySize& size : Standard) {
        // Both sides must fit: a 1366x768 screen adds 800x600, 1024x768, 1280x720 and 1366x768,
        // but not 1280x800. The reported modes above are not held to the screen size.
        if (size.width <= screenWidth && size.height <= screenHeight) sizes.insert(size);
    }
    return {sizes.begin(), sizes.end()};
}

}  // namespace launcher
