#include "platform/PictureDecoder.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/BuiltinPicture.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG signature and header chunk declaring the size; no pixel data follows.
std::string PngHeader(uint32_t width, uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(width) + Be32(height) +
           std::string("\x08\x06\x00\x00\x00", 5) + Be32(0);
}

TEST(PictureDecoderTest, TheBuiltInPictureIsAnEightHundredByFourHundredBaselineJpeg) {
    const std::string_view jpeg = BuiltinBackgroundJpeg();
    // A baseline frame is SOF0 (FF C0); a progressive one would be FF C2.
    EXPECT_NE(jpeg.find("\xFF\xC0"), std::string_view::npos);
    EXPECT_EQ(jpeg.find("\xFF\xC2"), std::string_view::npos);
    const Picture picture = DecodePicture(jpeg);
    ASSERT_EQ(picture.width, 800);
    ASSERT_EQ(picture.height, 400);
    EXPECT_EQ(picture.pixels.size(), 800u * 400u);
    EXPECT_EQ(picture.pixels[0] >> 24, 0xFFu);  // opaque
}

TEST(PictureDecoderTest, ReadsDeclaredSizesFromHeadersOfEachFormat) {
    EXPECT_EQ(ReadPictureSize(PngHeader(1000, 1000))->width, 1000);
    EXPECT_EQ(ReadPictureSize(std::string("GIF89a\x20\x03\x90\x01", 10))->height, 400);
    const auto jpeg = ReadPictureSize(BuiltinBackgroundJpeg());
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 800);
    EXPECT_EQ(jpeg->height, 400);
    EXPECT_FALSE(ReadPictureSize("not a picture at all"));
    EXPECT_FALSE(ReadPictureSize(""));
}

TEST(PictureDecoderTest, RefusesWhatCannotOrMustNotBeDecoded) {
    TempFolder folder;
    const std::string jpeg(BuiltinBackgroundJpeg());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "<html>not found</html>"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 3)},
        {"jpeg header only", jpeg.substr(0, 200)},
        {"huge declared png", PngHeader(20000, 20000)},
        {"too many pixels", PngHeader(8000, 8000)},
        {"zero size png", PngHeader(0, 10)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DecodePicture(c.bytes).Empty()) << c.name;
        WriteFile(folder / c.name, c.bytes);
        EXPECT_TRUE(DecodePictureFile(folder / c.name).Empty()) << c.name;
    }
    EXPECT_TRUE(DecodePictureFile(folder / "missing").Empty());
    EXPECT_TRUE(DecodePictureFile(folder.path()).Empty());
}

TEST(PictureDecoderTest, DecodesAFileAndGivesEachPictureItsOwnSerial) {
    TempFolder folder;
    WriteFile(folder / "bg.img", std::string(BuiltinBackgroundJpeg()));
    const Picture a = DecodePictureFile(folder / "bg.img");
    const Picture b = DecodePictureFile(folder / "bg.img");
    ASSERT_FALSE(a.Empty());
    EXPECT_NE(a.serial, b.serial);
    EXPECT_EQ(a.pixels, b.pixels);
}

}  // namespace
}  // namespace launcher
