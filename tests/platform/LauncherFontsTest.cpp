#include "platform/LauncherFonts.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

// The test program lives in the build folder, beside the fonts/ folder the build fills with the
// launcher's faces: each test runs in a process of its own, so each starts from those faces alone.
const std::string OwnFaces = std::string(ZE_BINARY_DIR) + "/fonts/";

struct Face {
    const char16_t* family;  // as the Screen names it
    int weight;
    const char* file;
};

const Face WindowFaces[] = {
    {u"Segoe UI", 400, "NotoSans-Regular.ttf"},
    {u"Segoe UI", 600, "NotoSans-SemiBold.ttf"},
    {u"Segoe UI", 700, "NotoSans-Bold.ttf"},
    {u"Georgia", 700, "NotoSerif-Bold.ttf"},
};

void ExpectOwnFaces() {
    for (const Face& face : WindowFaces) {
        EXPECT_EQ(MatchedFontFile(MappedFamilies(face.family), face.weight), OwnFaces + face.file)
            << face.weight;
    }
}

TEST(LauncherFonts, TheWindowsFamiliesResolveToTheLaunchersFaces) {
    ASSERT_EQ(LauncherFontFolders().front(), OwnFaces.substr(0, OwnFaces.size() - 1));
    ExpectOwnFaces();
    // A face the launcher does not have is not there until a text needs the system's fonts.
    EXPECT_EQ(MatchedFontFile("DejaVu Sans Mono", 400).rfind(OwnFaces, 0), 0u);
}

TEST(LauncherFonts, TextTheFacesCoverKeepsTheSystemsFontsOut) {
    CoverText("Máy chủ Rồng — “VÀO GAME” … 22:00 · 60%\n\t\u200b");
    EXPECT_EQ(MatchedFontFile("DejaVu Sans Mono", 400).rfind(OwnFaces, 0), 0u);
}

TEST(LauncherFonts, TextOfOtherScriptsBringsTheSystemsFontsBehindTheLaunchers) {
    CoverText("Sự kiện 夏のイベント 👍");
    const std::string cjk = MatchedFontFile("Noto Sans CJK JP", 400);
    EXPECT_NE(cjk.find("NotoSansCJK"), std::string::npos) << cjk;
    // The system's own Noto Sans and Noto Serif never take the place of the launcher's.
    ExpectOwnFaces();
}

}  // namespace
}  // namespace launcher
