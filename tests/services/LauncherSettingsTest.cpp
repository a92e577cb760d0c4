/*
 * Checks how launcher.ini is read into LauncherSettings and written back. The fixture points the
 * global GameFolder at a temporary folder, and LauncherIniPath follows it, so the tests write a
 * file there, load or save, and compare the fields or the exact bytes. Loading forgives odd values
 * by falling back to a default, while saving touches only its own keys and keeps the rest of the
 * file.
 */
#include "services/LauncherSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "state/AppState.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/Language.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::ScopedVariable;
using test::TempFolder;
using test::WriteFile;

// Members are initialized before the constructor's body runs, so oldFolder holds the former
// GameFolder by the time it is replaced. The destructor's body runs before temp is destroyed, so
// GameFolder doesn't keep naming a folder whose owner is gone.
class LauncherSettingsTest : public testing::Test {
protected:
    LauncherSettingsTest() { GameFolder = temp.path(); }
    ~LauncherSettingsTest() override { GameFolder = oldFolder; }

    Path oldFolder = GameFolder;
    TempFolder temp;
};

TEST(IsEnglishCodeTest, NeedsTwoBytesStartingWithEn) {
    // Blanks around the code and letter case don't matter, and whatever follows the first two
    // letters is ignored, so "English" passes like "en-US". A single "e" is too short, and "ne"
    // shows that order counts.
    const std::pair<const char*, bool> cases[] = {
        {"en", true},  {"EN", true},  {"en-US", true}, {"English", true}, {" \tEN-us \r\n", true},
        {"vi", false}, {"vi-vn", false}, {"e", false}, {"", false},      {"de", false},
        {"ne", false},
    };
    for (const auto& [code, english] : cases) EXPECT_EQ(IsEnglishCode(code), english) << code;
}

TEST_F(LauncherSettingsTest, LoadsEachKeyByItsRule) {
    struct Case {
        const char* file;
        bool english;
        const char* contentUrl;
        bool closeOnPlay;
    };
    // Section names match in any letter case, and keys in another section are ignored. ContentUrl
    // loses its trailing blanks and then all its trailing slashes, so "///" becomes empty.
    // CloseOnPlay is off only for 0; a 2 or an empty value leaves it on. A written language that
    // isn't English, even "fr", counts as Vietnamese.
    const Case cases[] = {
        {"", false, "", true},
        {"[Launcher]\nLanguage=  EN-us  \n", true, "", true},
        {"[Launcher]\nLanguage=english\n", true, "", true},
        {"[Launcher]\nLanguage=ENGLISH\n", true, "", true},
        {"[Launcher]\nLanguage=vi\n", false, "", true},
        {"[Launcher]\nLanguage=fr\n", false, "", true},
        {"[launcher]\nContentUrl=https://cdn.example.com/ze///   \n", false,
         "https://cdn.example.com/ze", true},
        {"[Launcher]\nContentUrl=///\n", false, "", true},
        {"[Launcher]\nCloseOnPlay=0\n", false, "", false},
        {"[Launcher]\nCloseOnPlay=2\n", false, "", true},
        {"[Launcher]\nCloseOnPlay=\n", false, "", true},
        {"[Other]\nLanguage=en\nCloseOnPlay=0\n", false, "", true},
    };
    for (const Case& c : cases) {
        WriteFile(LauncherIniPath(), c.file);
        const LauncherSettings settings = LoadLauncherSettings();
        EXPECT_EQ(settings.language, test::LanguageOf(c.english)) << c.file;
        EXPECT_EQ(settings.contentUrl, c.contentUrl) << c.file;
        EXPECT_EQ(settings.closeOnPlay, c.closeOnPlay) << c.file;
    }

    // The download cap, a whole number of KiB per second written by hand; anything else is none.
    const struct {
        const char* value;
        int64_t kib;
    } caps[] = {{"512", 512}, {" 2048 ", 2048}, {"0", 0}, {"", 0}, {"-5", 0}, {"1M", 0}, {"fast", 0},
                {"99999999999999999999", 0}};
    for (const auto& c : caps) {
        WriteFile(LauncherIniPath(), std::string("[Launcher]\nMaxDownloadKBps=") + c.value + "\n");
        EXPECT_EQ(LoadLauncherSettings().maxDownloadKBps, c.kib) << c.value;
    }
    // Key names also match in any letter case, and blanks on both sides of the equals sign are
    // dropped.
    WriteFile(LauncherIniPath(), "[Launcher]\nRunner =  /opt/proton/umu-run \nproton= GE-Proton9-4 \n");
    EXPECT_EQ(LoadLauncherSettings().runner, "/opt/proton/umu-run");
    EXPECT_EQ(LoadLauncherSettings().proton, "GE-Proton9-4");
}

// Without a language in launcher.ini, the first variable of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty decides; a language written in the file wins over the desktop's.
TEST_F(LauncherSettingsTest, FirstStartSpeaksTheDesktopsLanguage) {
    // A null leaves the variable unset, while "" sets it to nothing; both pass the choice on to
    // the next one. Here only a Vietnamese locale gives Vietnamese, the reverse of the rule for
    // the file, where only English gives English. In the last row LC_MESSAGES decides with de_DE,
    // so the result is English and LANG isn't consulted.
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        bool english;
    } cases[] = {
        {nullptr, nullptr, "vi_VN.UTF-8", false},
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, nullptr, true},
        {nullptr, nullptr, "C", true},
        {nullptr, "vi_VN", "en_GB.UTF-8", false},
        {"en_US.UTF-8", "vi_VN", "vi_VN", true},
        {"", "", "VI", false},
        {nullptr, "de_DE.UTF-8", "vi_VN", true},
    };
    ScopedVariable all("LC_ALL", nullptr);
    ScopedVariable messages("LC_MESSAGES", nullptr);
    ScopedVariable lang("LANG", nullptr);
    for (const auto& c : cases) {
        all.Set(c.all);
        messages.Set(c.messages);
        lang.Set(c.lang);
        // The round before left a file with a language in it, which would win over the variables.
        std::filesystem::remove(LauncherIniPath());
        EXPECT_EQ(LoadLauncherSettings().language, test::LanguageOf(c.english))
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
        // Writes the opposite of what the desktop asks for, so the check can pass only if the
        // file's language was used.
        WriteFile(LauncherIniPath(), c.english ? "[Launcher]\nLanguage=vi\n" : "[Launcher]\nLanguage=en\n");
        EXPECT_EQ(LoadLauncherSettings().language, test::LanguageOf(!c.english));
    }
}

TEST_F(LauncherSettingsTest, MissingFileGivesTheDefaults) {
    EXPECT_EQ(LauncherIniPath(), temp / "launcher.ini");
    const LauncherSettings settings = LoadLauncherSettings();
    EXPECT_EQ(settings.language, UiLanguage::Vietnamese);
    EXPECT_EQ(settings.contentUrl, "");
    EXPECT_TRUE(settings.closeOnPlay);
}

TEST_F(LauncherSettingsTest, SavesTheLanguageCodeAndKeepsOtherKeys) {
    // With no file yet, the save creates the section and writes its three keys in this order, with
    // plain line feeds.
    ASSERT_TRUE(
        SaveLauncherSettings({.language = UiLanguage::English, .contentUrl = "", .closeOnPlay = false}));
    EXPECT_EQ(ReadFile(LauncherIniPath()), "[Launcher]\nLanguage=en\nContentUrl=\nCloseOnPlay=0\n");

    // Replaces the file with one that has CRLF line ends and a key that saving doesn't write.
    // Language is then changed where it stands, Runner is kept, and the two missing keys are added
    // at the end of the section with the file's own line ends.
    WriteFile(LauncherIniPath(), "[Launcher]\r\nLanguage=English\r\nRunner=wine\r\n");
    ASSERT_TRUE(SaveLauncherSettings(
        {.language = UiLanguage::English, .contentUrl = "http://10.0.0.5:8000", .closeOnPlay = true}));
    EXPECT_EQ(ReadFile(LauncherIniPath()),
              "[Launcher]\r\nLanguage=en\r\nRunner=wine\r\nContentUrl=http://10.0.0.5:8000\r\n"
              "CloseOnPlay=1\r\n");

    // A value is cut at its first line break. Written whole, this one would start a section of its
    // own and every later load would read it as such.
    ASSERT_TRUE(SaveLauncherSettings({.language = UiLanguage::Vietnamese, .contentUrl = "x\n[Evil]\nk=v"}));
    EXPECT_EQ(ReadFile(LauncherIniPath()),
              "[Launcher]\r\nLanguage=vi\r\nRunner=wine\r\nContentUrl=x\r\nCloseOnPlay=1\r\n");
}

TEST_F(LauncherSettingsTest, SaveFailsOnAReadOnlyFileWithoutChangingIt) {
    const std::string original = "[Launcher]\nLanguage=vi\n";
    WriteFile(LauncherIniPath(), original);
    // Only the file is made read-only; its folder stays writable. A save that renamed a new file
    // over the old one without looking at its permissions would succeed and fail this test.
    std::filesystem::permissions(LauncherIniPath(), std::filesystem::perms::owner_read);
    EXPECT_FALSE(SaveLauncherSettings({.language = UiLanguage::English}));
    EXPECT_EQ(ReadFile(LauncherIniPath()), original);
}

}  // namespace
}  // namespace launcher
