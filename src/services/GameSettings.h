// The game client's config.ini: where its copies are, the settings the launcher reads from it and
// writes back into every copy, and the window sizes the settings dialog offers.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Display.h"
#include "platform/Files.h"
#include "platform/Utf.h"

namespace launcher {

struct GameSettings {
    int32_t width = 1024;                     // game window size in pixels
    int32_t height = 768;
    bool windowed = true;                     // the game runs in a window
    WideString fullscreenMode = u"Fullscreen";  // used when not windowed: Fullscreen or Borderless
    int32_t soundVolume = 5;                  // 0..10
    int32_t musicVolume = 5;                  // 0..10
    std::string locale = "vi";                // the game's interface language code
    bool vsync = true;
    std::string look = "Classic";             // "Classic" or "Enhanced"
    std::string serverIp{};                   // IP address, host name or http(s) web address
    int32_t serverPort = 44406;               // the game server's port
};

// One window size the settings dialog offers.
struct DisplaySize {
    int32_t width = 0;
    int32_t height = 0;
    friend auto operator<=>(const DisplaySize&, const DisplaySize&) = default;
};

// The game folder's config.ini and the template shipped beside it.
Path GameConfigPath();
Path ConfigTemplatePath();

// The per-user copy: the folder named by ZE_USER_FOLDER, else the roaming settings folder
// / "ZeRuva" / UserFolderName(); empty when neither is known. Never created by the launcher.
Path UserConfigPath();

// The template's "Client" "Name" when it is a safe folder name, else FallbackUserFolderName.
std::string UserFolderName();

// The folder's own name made safe, cut to 32 bytes, with "-" and eight hexadecimal digits of a
// hash of the whole path, so that two installs in folders of the same name stay apart.
std::string FallbackUserFolderName(const Path& folder);

// Reads the per-user copy when it exists, else the game folder's, else the template. Never fails.
GameSettings LoadGameSettings();

// Makes sure the game folder's config.ini exists (from the template, else empty) and gives it.
Path EnsureGameConfig();

// The files a save writes: the game folder's config.ini, and the per-user copy when it exists.
std::vector<Path> ConfigTargets();

// Writes every key into every target; true only when every write succeeded.
bool SaveGameSettings(const GameSettings& settings);

// Writes "ServerIP" into every target that does not already hold `address`.
bool SaveServerAddress(std::string_view address);

// The sizes to offer: the reported modes of at least 800x600 and 24 bits per pixel, plus the
// standard sizes that fit the screen, without duplicates, ascending by width and then height.
std::vector<DisplaySize> ListDisplayModes(const std::vector<DisplayMode>& reported,
                                          int screenWidth, int screenHeight);

}  // namespace launcher
