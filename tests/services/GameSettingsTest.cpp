/*
 * The tests check how the game's settings are found, read, created and saved as INI files, and
 * which screen sizes are offered. Three files take part: the template and config.ini, both located
 * through GameFolder, and an optional user copy located through environment variables. Loading
 * prefers the user copy, then config.ini, then the template; saving writes to config.ini and to a
 * user copy that exists. GameFolder and InterfaceLanguage are globals, so the fixture points
 * GameFolder at a temporary folder and puts both back afterwards.
 */
#include "services/GameSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/Ini.h"
#include "state/AppState.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::ScopedVariable;
using test::TempFolder;
using test::WriteFile;

namespace fs = std::filesystem;

// Member order matters here: the old globals are copied first, and temp must exist before
// configHome builds a path from it.
class GameSettingsTest : public testing::Test {
protected:
    // The member initializers have already saved the old GameFolder when this body replaces it.
    GameSettingsTest() { GameFolder = temp / "Game Client"; fs::create_directories(GameFolder); }
    ~GameSettingsTest() override {
        GameFolder = oldFolder;
        InterfaceLanguage = oldLanguage;
    }

    // Compares field by field, so a failure names the field and the case. A field added to
    // GameSettings is not checked until it gets a line here.
    void ExpectSettings(const GameSettings& actual, const GameSettings& expected,
                        const std::string& what) {
        EXPECT_EQ(actual.width, expected.width) << what;
        EXPECT_EQ(actual.height, expected.height) << what;
        EXPECT_EQ(actual.windowed, expected.windowed) << what;
        EXPECT_TRUE(actual.fullscreenMode == expected.fullscreenMode) << what;
        EXPECT_EQ(actual.soundVolume, expected.soundVolume) << what;
        EXPECT_EQ(actual.musicVolume, expected.musicVolume) << what;
        EXPECT_EQ(actual.locale, expected.locale) << what;
        EXPECT_EQ(actual.vsync, expected.vsync) << what;
        EXPECT_EQ(actual.look, expected.look) << what;
        EXPECT_EQ(actual.serverIp, expected.serverIp) << what;
        EXPECT_EQ(actual.serverPort, expected.serverPort) << what;
    }

    Path oldFolder = GameFolder;
    UiLanguage oldLanguage = InterfaceLanguage;
    TempFolder temp;
    // Keeps the tests away from the real per-user settings.
    ScopedVariable userFolder{"ZE_USER_FOLDER", nullptr};
    // Without ZE_USER_FOLDER the user copy is looked up below this folder, which has no config.ini
    // unless a test writes one.
    ScopedVariable configHome{"XDG_CONFIG_HOME", (temp / "xdg").c_str()};
};

// The low 32 bits of 64-bit FNV-1a, computed with 32-bit arithmetic only.
uint32_t LowFnv(std::string_view bytes) {
    // These are the low halves of the 64-bit offset basis and, below, of the prime (0x1B3 = 435).
    // The low 32 bits of a product depend only on the low 32 bits of its factors, so dropping the
    // upper halves changes nothing in the result.
    uint32_t hash = 0x84222325u;
    // The cast matters for bytes from 0x80 up: where char is signed, 0xC3 would otherwise widen to
    // 0xFFFFFFC3 and spoil the upper bits of the hash.
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 435u;
    return hash;
}

std::string Hex8(uint32_t value) {
    // Eight digits and the terminating zero; %08x keeps leading zeros, so the text has the same
    // length for every value.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

TEST_F(GameSettingsTest, LoadsEachKeyByItsRule) {
    // Vietnamese tells two rules apart: a file without a Locale key gives "en", while a Locale key
    // that is present but empty gives the launcher's language, "vi".
    InterfaceLanguage = UiLanguage::Vietnamese;
    struct Case {
        const char* name;
        const char* config;
        GameSettings expected;
    };
    // Fields left out of an expected record keep the defaults of GameSettings, so each case also
    // checks that absent keys give defaults. Mode is matched with its exact capitals after
    // trimming: "borderless" is not recognised, and Windowed=0 decides. Any other number, such as
    // 2, counts as windowed. Volumes are held to 0 to 10, so 25 becomes 10 and -3 becomes 0.
    const Case cases[] = {
        {"an empty file", "", {.locale = "en"}},
        {"every key", "[Window]\nWidth=1920\nHeight=1080\nMode=Borderless\n[Audio]\nSoundVolume=3\n"
                      "MusicVolume=7\n[UI]\nLocale=ko\n[Render]\nVSync=0\nLook=Enhanced\n"
                      "[CONNECTION SETTINGS]\nServerIP= 10.0.0.5 \nServerPort=5000\n",
         {.width = 1920, .height = 1080, .windowed = false, .fullscreenMode = u"Borderless",
          .soundVolume = 3, .musicVolume = 7, .locale = "ko", .vsync = false, .look = "Enhanced",
          .serverIp = "10.0.0.5", .serverPort = 5000}},
        {"Mode Windowed wins over the old key", "[Window]\nMode=Windowed\nWindowed=0\n",
         {.windowed = true, .fullscreenMode = u"Fullscreen", .locale = "en"}},
        {"Mode is trimmed", "[Window]\nMode=  Fullscreen \n",
         {.windowed = false, .fullscreenMode = u"Fullscreen", .locale = "en"}},
        {"lower-case borderless falls back to the old key",
         "[Window]\nMode=borderless\nWindowed=0\n",
         {.windowed = false, .fullscreenMode = u"Fullscreen", .locale = "en"}},
        {"the old key alone", "[Window]\nWindowed=2\n", {.windowed = true, .locale = "en"}},
        {"volumes are clamped", "[Audio]\nSoundVolume=25\nMusicVolume=-3\n",
         {.soundVolume = 10, .musicVolume = 0, .locale = "en"}},
        {"Look in capitals with spaces", "[Render]\nLook=  ENHANCED \n",
         {.locale = "en", .look = "Enhanced"}},
        {"an unknown Look", "[Render]\nLook=Fancy\n", {.locale = "en", .look = "Classic"}},
        {"an empty Locale takes the launcher's language", "[UI]\nLocale=\n", {.locale = "vi"}},
        {"a bare address in config.ini is kept",
         "[CONNECTION SETTINGS]\nServerIP=192.168.1.10\n",
         {.locale = "en", .serverIp = "192.168.1.10"}},
    };
    for (const Case& c : cases) {
        WriteFile(GameConfigPath(), c.config);
        ExpectSettings(LoadGameSettings(), c.expected, c.name);
    }
}

TEST_F(GameSettingsTest, TemplateKeepsOnlyAWebAddress) {
    struct Case {
        const char* serverIp;
        const char* expected;
    };
    const Case cases[] = {
        {"203.0.113.7", ""},
        {"play.example.com", ""},
        {"https://play.example.com", "https://play.example.com"},
        {"http://203.0.113.7:8080", "http://203.0.113.7:8080"},
        {"HTTPS://play.example.com", ""},
    };
    for (const Case& c : cases) {
        WriteFile(ConfigTemplatePath(),
                  std::string("[Window]\nWidth=800\n[CONNECTION SETTINGS]\nServerIP=") +
                      c.serverIp + "\n");
        // There is no config.ini yet, so the template is read. Only its address is filtered; Width
        // still comes through as 800.
        const GameSettings settings = LoadGameSettings();
        EXPECT_EQ(settings.serverIp, c.expected) << c.serverIp;
        EXPECT_EQ(settings.width, 800);
        EXPECT_EQ(settings.locale, "en");
    }

    // Once config.ini exists, its own address is used as it stands.
    WriteFile(GameConfigPath(), "[CONNECTION SETTINGS]\nServerIP=203.0.113.7\n");
    // The same bare address was dropped when it came from the template.
    EXPECT_EQ(LoadGameSettings().serverIp, "203.0.113.7");
}

// With no file to read, the locale follows the launcher, unlike a file that merely lacks the
// Locale key, which gives "en".
TEST_F(GameSettingsTest, NoFileAtAllGivesTheDefaultsInTheLauncherLanguage) {
    InterfaceLanguage = UiLanguage::English;
    ExpectSettings(LoadGameSettings(), {.locale = "en"}, "English launcher");
    InterfaceLanguage = UiLanguage::Vietnamese;
    ExpectSettings(LoadGameSettings(), {.locale = "vi"}, "Vietnamese launcher");
}

TEST_F(GameSettingsTest, PrefersTheUserCopyWhenItExists) {
    const Path user = temp / "user";
    userFolder.Set(user.c_str());
    WriteFile(GameConfigPath(), "[Window]\nWidth=1111\n");
    // The variable already names the user folder, but no config.ini is there yet, so the game
    // folder's copy is read.
    EXPECT_EQ(LoadGameSettings().width, 1111);
    WriteFile(user / "config.ini", "[Window]\nWidth=2222\n");
    EXPECT_EQ(LoadGameSettings().width, 2222);
}

// The path is chosen in this order: ZE_USER_FOLDER if it is not empty and has at most 259 UTF-16
// units, then XDG_CONFIG_HOME, then .config under HOME. With none of them the result is an empty
// path. The last two add "ZeRuva" and a folder name for this game folder, while ZE_USER_FOLDER is
// used directly.
TEST_F(GameSettingsTest, UserConfigPathFollowsTheEnvironment) {
    // The game folder has no template here, so the folder name is the fallback one.
    const std::string name = FallbackUserFolderName(GameFolder);
    const Path roaming = temp / "xdg" / "ZeRuva" / name / "config.ini";
    // The limit counts UTF-16 units: "ệ" is 3 bytes and 1 unit, "😀" 4 bytes and 2 units.
    const std::string longest(259, 'u');
    const std::string tooLong(260, 'u');
    // wideLongest is 259 units in 777 bytes, so a limit on bytes would wrongly refuse it.
    // wideTooLong is 130 characters but 260 units, so a limit on characters would wrongly accept
    // it.
    std::string wideLongest, wideTooLong;
    for (int i = 0; i < 259; ++i) wideLongest += "\xE1\xBB\x87";
    for (int i = 0; i < 130; ++i) wideTooLong += "\xF0\x9F\x98\x80";
    // Dropping one emoji (4 bytes) and adding "u" gives 129 * 2 + 1 = 259 units, exactly the
    // limit.
    const std::string wideAtLimit = wideTooLong.substr(4) + "u";
    struct Case {
        const char* userFolder;
        Path expected;
    };
    const Case cases[] = {
        {nullptr, roaming},
        {"", roaming},
        {"/data/me", Path("/data/me/config.ini")},
        {longest.c_str(), Path(longest) / "config.ini"},
        {tooLong.c_str(), roaming},
        {wideLongest.c_str(), Path(wideLongest) / "config.ini"},
        {wideAtLimit.c_str(), Path(wideAtLimit) / "config.ini"},
        {wideTooLong.c_str(), roaming},
    };
    for (const Case& c : cases) {
        userFolder.Set(c.userFolder);
        EXPECT_EQ(UserConfigPath(), c.expected) << (c.userFolder ? c.userFolder : "(unset)");
    }

    userFolder.Set(nullptr);
    configHome.Set(nullptr);
    ScopedVariable home("HOME", (temp / "home").c_str());
    EXPECT_EQ(UserConfigPath(), temp / "home" / ".config" / "ZeRuva" / name / "config.ini");
    home.Set(nullptr);
    // With none of the three variables set there is no user location, and the empty path says so.
    EXPECT_EQ(UserConfigPath(), Path());
}

TEST_F(GameSettingsTest, UserFolderNameTakesOnlyASafeTemplateName) {
    const std::string fallback = FallbackUserFolderName(GameFolder);
    const std::string longest(64, 'n');
    const std::string tooLong(65, 'n');
    struct Case {
        std::string name;
        std::string expected;
    };
    // The name is trimmed first, and one that breaks a rule is replaced as a whole, not repaired.
    // 64 characters pass and 65 do not; path separators, a leading dot and letters outside ASCII
    // are refused, so the name stays a single visible folder.
    const Case cases[] = {
        {"ZE Velor-2_test.1", "ZE Velor-2_test.1"},
        {"  Spaced  ", "Spaced"},
        {longest, longest},
        {tooLong, fallback},
        {"a/b", fallback},
        {"a\\b", fallback},
        {".hidden", fallback},
        {"..", fallback},
        {"Vi\xE1\xBB\x87t", fallback},
        {"", fallback},
    };
    for (const Case& c : cases) {
        WriteFile(ConfigTemplatePath(), "[Client]\nName=" + c.name + "\n");
        EXPECT_EQ(UserFolderName(), c.expected) << c.name;
    }
    // A missing template must give the same result as an unusable name.
    fs::remove(ConfigTemplatePath());
    EXPECT_EQ(UserFolderName(), fallback);
}

TEST_F(GameSettingsTest, FallbackNameIsTheSafeFolderNameAndAPathHash) {
    const std::string path = "/srv/games/Game Client";
    // The published 64-bit FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(Hex8(LowFnv("a")), "8601ec8c");
    const std::string expected = "Game Client-" + Hex8(LowFnv(path));
    EXPECT_EQ(FallbackUserFolderName(path), expected);
    // Trailing slashes are removed before hashing, so one folder written in two ways keeps one
    // name.
    EXPECT_EQ(FallbackUserFolderName(path + "//"), expected);
    // The last folder name is the same, so only the hash of the full path keeps the two
    // installations apart.
    EXPECT_NE(FallbackUserFolderName("/other/Game Client"), expected);

    // The hash covers the path before its name is cleaned or shortened; hashed differs from folder
    // only where trailing slashes go, as "///" becomes "/".
    struct Case {
        std::string folder;
        std::string hashed;
        std::string name;
    };
    // Cleaning works byte by byte: "ò" is two bytes in UTF-8 and becomes two underscores. The
    // cleaned name is cut to 32 characters, and a hidden folder or the root gives "ZeRuva"
    // instead.
    const Case cases[] = {
        {"/g/Tr\xC3\xB2 ch\xC6\xA1i", "/g/Tr\xC3\xB2 ch\xC6\xA1i", "Tr__ ch__i"},
        {"/g/a:b*c", "/g/a:b*c", "a_b_c"},
        {"/g/" + std::string(40, 'x'), "/g/" + std::string(40, 'x'), std::string(32, 'x')},
        {"/g/.hidden", "/g/.hidden", "ZeRuva"},
        {"/", "/", "ZeRuva"},
        {"///", "/", "ZeRuva"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FallbackUserFolderName(c.folder), c.name + "-" + Hex8(LowFnv(c.hashed)))
            << c.folder;
    }
}

TEST_F(GameSettingsTest, EnsureGameConfigCopiesTheTemplateAsAWritableFile) {
    InterfaceLanguage = UiLanguage::English;
    WriteFile(ConfigTemplatePath(), "; shipped\n[UI]\nLocale=ko\n[Client]\nName=ZE\n");
    // A read-only template must not make a read-only config.ini, because the launcher writes to
    // that file later.
    fs::permissions(ConfigTemplatePath(), fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(EnsureGameConfig(), GameConfigPath());
    // Only the value of Locale changes, from ko to the launcher's language; the comment and the
    // other section are copied as they are.
    EXPECT_EQ(ReadFile(GameConfigPath()), "; shipped\n[UI]\nLocale=en\n[Client]\nName=ZE\n");
    EXPECT_NE(fs::status(GameConfigPath()).permissions() & fs::perms::owner_write,
              fs::perms::none);

    // An existing file is left as it is.
    WriteFile(GameConfigPath(), "[UI]\nLocale=ja\n");
    EXPECT_EQ(EnsureGameConfig(), GameConfigPath());
    EXPECT_EQ(ReadFile(GameConfigPath()), "[UI]\nLocale=ja\n");
}

// A template planted with the set-user-id bit, or too large for the settings reader, never
// gives a config.ini that keeps the bit or that the launcher can no longer change.
TEST_F(GameSettingsTest, EnsureGameConfigCopiesNoPermissionBitsAndNoOversizedTemplate) {
    InterfaceLanguage = UiLanguage::English;
    // The umask belongs to the whole process and decides the mode of new files: 0666 without the
    // bits of 022 gives the 0644 expected below.
    const mode_t oldMask = ::umask(022);
    // A template without a [UI] section gets one appended after a blank line. The second text is 3
    // bytes over 1 MiB, so nothing of it is copied and the file holds only the locale.
    const struct {
        const char* name;
        std::string text;
        std::string config;
    } cases[] = {
        {"set-user-id", "[Client]\nName=ZE\n", "[Client]\nName=ZE\n\n[UI]\nLocale=en\n"},
        {"over 1 MiB", "; " + std::string(1 << 20, 'x') + "\n", "[UI]\nLocale=en\n"},
    };
    for (const auto& c : cases) {
        // An existing config.ini would be left as it is, so each case has to start without one.
        fs::remove(GameConfigPath());
        WriteFile(ConfigTemplatePath(), c.text);
        // The mode is set after the text is written, because on Linux writing to a file can clear
        // its set-user-id bit.
        ASSERT_EQ(::chmod(ConfigTemplatePath().c_str(), 04755), 0);
        EXPECT_EQ(EnsureGameConfig(), GameConfigPath()) << c.name;
        EXPECT_EQ(ReadFile(GameConfigPath()), c.config) << c.name;
        struct stat info {};
        ASSERT_EQ(::stat(GameConfigPath().c_str(), &info), 0);
        // The mask 07777 includes the set-user-id, set-group-id and sticky bits, so equality with
        // 0644 shows that none of them was copied.
        EXPECT_EQ(info.st_mode & 07777, 0644u) << c.name;
    }
    ::umask(oldMask);
}

TEST_F(GameSettingsTest, EnsureGameConfigStartsEmptyWithoutATemplate) {
    InterfaceLanguage = UiLanguage::Vietnamese;
    EXPECT_EQ(EnsureGameConfig(), GameConfigPath());
    // The locale is written even without a template, so the new file is not empty.
    EXPECT_EQ(ReadFile(GameConfigPath()), "[UI]\nLocale=vi\n");
}

TEST_F(GameSettingsTest, SaveWritesEveryKeyIntoEveryTarget) {
    const Path user = temp / "user" / "config.ini";
    userFolder.Set(user.parent_path().c_str());
    // The user copy has CRLF line ends and a section of its own; both must survive the save.
    WriteFile(user, "[Custom]\r\nKeep=yes\r\n");
    WriteFile(ConfigTemplatePath(), "[CONNECTION SETTINGS]\nServerIP=127.0.0.1\n");

    // Several values are out of range or in the wrong case on purpose: volume 12 is saved as 10,
    // -1 as 0 and "enhanced" as "Enhanced". The port is not limited, and -5 is written as it
    // stands.
    const GameSettings settings{.width = 1600, .height = 900, .windowed = false,
                                .fullscreenMode = u"Borderless", .soundVolume = 12,
                                .musicVolume = -1, .locale = "en", .vsync = false,
                                .look = "enhanced", .serverIp = "https://play.example.com",
                                .serverPort = -5};
    ASSERT_TRUE(SaveGameSettings(settings));
    // No config.ini existed, so it was first made from the template. That is why the connection
    // section comes first, followed by the [UI] section that creating the file adds; the other
    // sections follow in the order they are saved.
    EXPECT_EQ(ReadFile(GameConfigPath()),
              "[CONNECTION SETTINGS]\nServerIP=https://play.example.com\nServerPort=-5\n\n"
              "[UI]\nLocale=en\n\n"
              "[Window]\nWidth=1600\nHeight=900\nMode=Borderless\nWindowed=0\n\n"
              "[Audio]\nSoundVolume=10\nMusicVolume=0\n\n"
              "[Render]\nVSync=0\nLook=Enhanced\n");
    // This file already existed and had no [UI] section, so [UI] comes only after [Audio]. The
    // added lines take over the file's CRLF ends.
    EXPECT_EQ(ReadFile(user),
              "[Custom]\r\nKeep=yes\r\n\r\n"
              "[Window]\r\nWidth=1600\r\nHeight=900\r\nMode=Borderless\r\nWindowed=0\r\n\r\n"
              "[Audio]\r\nSoundVolume=10\r\nMusicVolume=0\r\n\r\n"
              "[UI]\r\nLocale=en\r\n\r\n"
              "[Render]\r\nVSync=0\r\nLook=Enhanced\r\n\r\n"
              "[CONNECTION SETTINGS]\r\nServerIP=https://play.example.com\r\nServerPort=-5\r\n");

    // What was saved loads back (the user copy is the one read).
    GameSettings expected = settings;
    // The expected record holds the values as saved, not as passed in.
    expected.soundVolume = 10;
    expected.musicVolume = 0;
    expected.look = "Enhanced";
    ExpectSettings(LoadGameSettings(), expected, "reloaded");
}

TEST_F(GameSettingsTest, SaveOfAWindowedRecordWithoutAddress) {
    WriteFile(GameConfigPath(), "[CONNECTION SETTINGS]\nServerIP=10.0.0.5\n");
    WriteFile(ConfigTemplatePath(), "");
    const std::string before = ReadFile(GameConfigPath());
    GameSettings settings;
    settings.windowed = true;
    settings.fullscreenMode = u"Borderless";
    ASSERT_TRUE(SaveGameSettings(settings));
    // A windowed record writes Windowed whatever fullscreenMode holds, so the Borderless choice
    // does not reach the file. The older Windowed key is kept in step with Mode.
    EXPECT_EQ(IniReadString(GameConfigPath(), "Window", "Mode", ""), "Windowed");
    EXPECT_EQ(IniReadString(GameConfigPath(), "Window", "Windowed", ""), "1");
    // A full save without an address keeps the one in the file, whereas SaveServerAddress("")
    // below clears it.
    EXPECT_EQ(IniReadString(GameConfigPath(), "CONNECTION SETTINGS", "ServerIP", ""), "10.0.0.5");
    // rfind from position 0 finds the old text only at the very start, so the new keys were added
    // after it.
    EXPECT_EQ(ReadFile(GameConfigPath()).rfind(before, 0), 0u);  // the address line untouched
}

TEST_F(GameSettingsTest, SaveReportsAReadOnlyCopyButStillWritesTheOthers) {
    const Path user = temp / "user" / "config.ini";
    userFolder.Set(user.parent_path().c_str());
    WriteFile(user, "");
    const std::string locked = "[Window]\nWidth=640\n";
    WriteFile(GameConfigPath(), locked);
    fs::permissions(GameConfigPath(), fs::perms::owner_read | fs::perms::group_read);

    GameSettings settings;
    settings.width = 1280;
    // One failed target makes the result false, but the save goes on to the remaining ones.
    EXPECT_FALSE(SaveGameSettings(settings));
    EXPECT_EQ(ReadFile(GameConfigPath()), locked);
    EXPECT_EQ(IniReadInt(user, "Window", "Width", 0), 1280);
    // The port was never set on this record, so 44406 is the default of GameSettings.
    EXPECT_EQ(IniReadInt(user, "CONNECTION SETTINGS", "ServerPort", 0), 44406);
}

TEST_F(GameSettingsTest, SaveServerAddressWritesOnlyWhereItDiffers) {
    const Path user = temp / "user" / "config.ini";
    userFolder.Set(user.parent_path().c_str());
    WriteFile(GameConfigPath(), "[CONNECTION SETTINGS]\nServerIP= 10.0.0.5 \nServerPort=1\n");
    WriteFile(user, "[CONNECTION SETTINGS]\nServerIP=old\n");

    // The game folder's copy already holds the address: it is not rewritten, so being read-only
    // does not matter.
    fs::permissions(GameConfigPath(), fs::perms::owner_read);
    EXPECT_TRUE(SaveServerAddress("10.0.0.5"));
    EXPECT_EQ(ReadFile(user), "[CONNECTION SETTINGS]\nServerIP=10.0.0.5\n");

    // Now the read-only copy does differ and cannot be written, so the call fails, yet the user
    // copy still gets the new address.
    EXPECT_FALSE(SaveServerAddress("10.0.0.6"));
    EXPECT_EQ(ReadFile(user), "[CONNECTION SETTINGS]\nServerIP=10.0.0.6\n");

    fs::permissions(GameConfigPath(), fs::perms::owner_read | fs::perms::owner_write);
    // An empty address is a value like any other here: it replaces the old one in both copies.
    EXPECT_TRUE(SaveServerAddress(""));
    // The changed line is written anew as key=value.
    EXPECT_EQ(ReadFile(GameConfigPath()), "[CONNECTION SETTINGS]\nServerIP=\nServerPort=1\n");
    EXPECT_EQ(ReadFile(user), "[CONNECTION SETTINGS]\nServerIP=\n");
}

// The result joins the standard sizes that fit the screen with the sizes the system reports,
// sorted by width and then height, without duplicates.
TEST(DisplayModesTest, OffersReportedAndFittingStandardSizesInOrder) {
    using Sizes = std::vector<DisplaySize>;
    const Sizes standardUpTo1080 = {{800, 600},   {1024, 768}, {1280, 720},
                                    {1280, 800},  {1280, 1024}, {1366, 768},
                                    {1600, 900},  {1920, 1080}};
    struct Case {
        const char* name;
        std::vector<DisplayMode> reported;
        int screenWidth;
        int screenHeight;
        Sizes expected;
    };
    Sizes with1440 = standardUpTo1080;
    // A reported size is offered even if it is larger than the current screen; as the widest it
    // goes last.
    with1440.push_back({2560, 1440});
    Sizes withOdd = standardUpTo1080;
    // 1152x864 is not a standard size; it belongs between 1024x768 and 1280x720, at index 2.
    withOdd.insert(withOdd.begin() + 2, {1152, 864});
    // Sizes narrower than 800 or lower than 600 are dropped, so 800x599 and 799x600 both go. The
    // three 1152x864 modes differ only in their third number and give one entry. With a screen of
    // 0x0 no standard size fits, and the list is empty.
    const Case cases[] = {
        {"a 1080p screen without a larger mode", {{1920, 1080, 32}}, 1920, 1080,
         standardUpTo1080},
        {"a 1080p screen that reports 1440p", {{2560, 1440, 32}, {1920, 1080, 32}}, 1920, 1080,
         with1440},
        {"small, shallow and duplicate modes",
         {{640, 480, 32}, {800, 599, 32}, {799, 600, 32}, {1152, 864, 16}, {1152, 864, 24},
          {1152, 864, 32}, {1920, 1080, 32}},
         1920, 1080, withOdd},
        {"a small screen", {}, 1024, 768, {{800, 600}, {1024, 768}}},
        {"no screen size", {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListDisplayModes(c.reported, c.screenWidth, c.screenHeight), c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace launcher
