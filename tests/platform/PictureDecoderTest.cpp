#include "platform/PictureDecoder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/CairoCanvas.h"
#include "screen/BuiltinPicture.h"
#include "support/JpegFiles.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::EncodeJpeg;
using test::GradientPixel;
using test::JpegKind;
using test::JpegScanCount;
using test::ReadFile;
using test::TempFolder;
using test::WithEmptyScans;
using test::WriteFile;
using namespace std::chrono_literals;

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v); }
std::string Le16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le24(uint32_t v) { return Le16(v) + static_cast<char>(v >> 16); }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }

// The CRC-32 of PNG chunks (ISO 3309), bit by bit.
uint32_t Crc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A PNG signature and header chunk declaring the size; no pixel data follows.
std::string PngHeader(uint32_t width, uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(width) + Be32(height) +
           std::string("\x08\x06\x00\x00\x00", 5) + Be32(0);
}

// A real PNG of the given size in one flat colour, made with the canvas the window uses.
std::string FlatPng(const TempFolder& folder, int width, int height) {
    CairoCanvas canvas(96, width, height);
    canvas.Clear(Rgb(0x336699));
    EXPECT_TRUE(canvas.WritePng(folder / "flat.png"));
    return ReadFile(folder / "flat.png");
}

// `png` with its header chunk declaring another size, its checksum made right again.
std::string WithPngSize(std::string png, uint32_t width, uint32_t height) {
    png.replace(16, 8, Be32(width) + Be32(height));
    png.replace(29, 4, Be32(Crc32(std::string_view(png).substr(12, 17))));
    return png;
}

// The built-in JPEG with its frame header declaring another size.
std::string WithJpegSize(uint16_t width, uint16_t height) {
    std::string jpeg(BuiltinBackgroundJpeg());
    const size_t frame = jpeg.find("\xFF\xC0");
    jpeg.replace(frame + 5, 4, Be16(height) + Be16(width));
    return jpeg;
}

// The built-in JPEG with a frame header of 65000 × 65000 that only a decoder sees: after the start
// marker, "FF 00" and a length make one segment to a reader that takes every marker for a segment,
// while the decoder drops "FF 00" and the length's two bytes and reads the huge frame header
// inside; an APP1 segment there runs over the real frame header, which the reader takes instead.
std::string JpegWithHiddenFrame() {
    const std::string jpeg(BuiltinBackgroundJpeg());
    const size_t frame = jpeg.find("\xFF\xC0");
    const size_t frameLength = 2 + ((static_cast<uint8_t>(jpeg[frame + 2]) << 8) |
                                     static_cast<uint8_t>(jpeg[frame + 3]));
    const std::string realFrame = jpeg.substr(frame, frameLength);
    std::string hugeFrame = realFrame;
    hugeFrame.replace(5, 4, Be16(65000) + Be16(65000));
    const std::string hidden = hugeFrame + "\xFF\xE1" + Be16(2 + frameLength);
    return jpeg.substr(0, 2) + std::string("\xFF\x00", 2) + Be16(2 + hidden.size()) + hidden + realFrame +
           jpeg.substr(2, frame - 2) + jpeg.substr(frame + frameLength);
}

// 3 × 2 pixels of #336699: lossless (VP8L) and lossy (VP8), as an encoder writes them.
const std::string LosslessWebp(
    "RIFF\x1e\x00\x00\x00WEBPVP8L\x11\x00\x00\x00\x2f\x02\x40\x00\x00\x07\x50\xb3\xce\x34\xb3\xff"
    "\x81\x88\xe8\x7f\x00\x00",
    38);
const std::string LossyWebp(
    "RIFF\x3c\x00\x00\x00WEBPVP8 \x30\x00\x00\x00\x10\x02\x00\x9d\x01\x2a\x03\x00\x02\x00\x00\xc0"
    "\x12\x25\xa0\x02\x74\xba\x01\xf8\x01\xf8\x00\x03\xc8\x00\xfe\xf5\x89\x1f\xfe\xc1\xd3\x06\x5c\xff"
    "\x15\xef\xfd\x4e\x0c\x1c\xf9\xf8\xff\x00\x00\x00",
    68);

// The lossless picture inside an extended WebP whose canvas is `width` × `height`.
std::string WebpWithCanvas(uint32_t width, uint32_t height) {
    const std::string frame = LosslessWebp.substr(12);
    const std::string extended = "VP8X" + Le32(10) + std::string(4, '\0') + Le24(width - 1) + Le24(height - 1);
    return "RIFF" + Le32(static_cast<uint32_t>(4 + extended.size() + frame.size())) + "WEBP" + extended + frame;
}

// The 35-byte GIF that took 20 GB: a 100 × 100 screen with one frame of 65535 × 65535.
std::string GifBomb() {
    std::string gif = "GIF89a" + Le16(100) + Le16(100) + std::string(3, '\0');
    gif += "," + Le16(0) + Le16(0) + Le16(65535) + Le16(65535) + std::string(1, '\0');
    gif += std::string("\x02\x08\x00\x01\x02\x03\x04\x05\x06\x07\x00;", 12);
    return gif;
}

// A whole 1 × 1 GIF and a whole 1 × 1 BMP: pictures the library reads, in formats not taken here.
const std::string TinyGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
    "\x02\x02\x44\x01\x00;",
    35);
std::string TinyBmp() {
    const std::string info = Le32(40) + Le32(1) + Le32(1) + Le16(1) + Le16(24) + Le32(0) + Le32(4) +
                             Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    return "BM" + Le32(14 + 40 + 4) + Le32(0) + Le32(14 + 40) + info + std::string("\x99\x66\x33\x00", 4);
}

// While it lives, notes the largest block SDL is asked for and refuses any over 64 MiB, so that a
// decoder that trusts a picture bomb shows here instead of taking the machine's memory.
class SdlAllocationWatch {
public:
    SdlAllocationWatch() {
        SDL_GetMemoryFunctions(&Malloc, &Calloc, &Realloc, &Free);
        Largest = 0;
        SDL_SetMemoryFunctions(WatchMalloc, WatchCalloc, WatchRealloc, Free);
    }
    ~SdlAllocationWatch() { SDL_SetMemoryFunctions(Malloc, Calloc, Realloc, Free); }
    size_t largest() const { return Largest.load(); }

private:
    static constexpr size_t Refused = 64 << 20;
    static bool Note(size_t size) {
        size_t seen = Largest.load();
        while (size > seen && !Largest.compare_exchange_weak(seen, size)) {
        }
        return size <= Refused;
    }
    static void* WatchMalloc(size_t size) { return Note(size) ? Malloc(size) : nullptr; }
    static void* WatchCalloc(size_t count, size_t size) {
        const size_t total = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
        return Note(total) ? Calloc(count, size) : nullptr;
    }
    static void* WatchRealloc(void* block, size_t size) { return Note(size) ? Realloc(block, size) : nullptr; }

    static inline SDL_malloc_func Malloc = nullptr;
    static inline SDL_calloc_func Calloc = nullptr;
    static inline SDL_realloc_func Realloc = nullptr;
    static inline SDL_free_func Free = nullptr;
    static inline std::atomic<size_t> Largest{0};
};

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

TEST(PictureDecoderTest, DecodesPngAndBothKindsOfWebp) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        int width, height;
    } cases[] = {
        {"png", FlatPng(folder, 5, 4), 5, 4},
        {"lossless webp", LosslessWebp, 3, 2},
        {"lossy webp", LossyWebp, 3, 2},
        {"extended webp", WebpWithCanvas(3, 2), 3, 2},
    };
    for (const auto& c : cases) {
        const Picture picture = DecodePicture(c.bytes);
        ASSERT_EQ(picture.width, c.width) << c.name;
        ASSERT_EQ(picture.height, c.height) << c.name;
        // Lossy coding moves each channel a little.
        const uint32_t pixel = picture.pixels[0];
        EXPECT_EQ(pixel >> 24, 0xFFu) << c.name;
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x33, 4) << c.name;
        EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 0x66, 4) << c.name;
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0x99, 4) << c.name;
    }
}

TEST(PictureDecoderTest, ReadsTheSizeEachDecoderAllocatesFor) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        int width, height;  // 0: no size is given
    } cases[] = {
        {"png header", PngHeader(1000, 1000), 1000, 1000},
        {"built-in jpeg", std::string(BuiltinBackgroundJpeg()), 800, 400},
        {"lossless webp", LosslessWebp, 3, 2},
        {"lossy webp", LossyWebp, 3, 2},
        {"webp canvas", WebpWithCanvas(70000, 5), 70000, 5},
        {"jpeg with a hidden frame", JpegWithHiddenFrame(), 0, 0},
        {"png whose first chunk is not its header", PngHeader(10, 10).replace(12, 4, "IDAT"), 0, 0},
        {"gif", TinyGif, 0, 0},
        {"bmp", TinyBmp(), 0, 0},
        {"text", "not a picture at all", 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<PictureSize> size = ReadPictureSize(c.bytes);
        ASSERT_EQ(size.has_value(), c.width != 0) << c.name;
        if (!size) continue;
        EXPECT_EQ(size->width, c.width) << c.name;
        EXPECT_EQ(size->height, c.height) << c.name;
    }
}

TEST(PictureDecoderTest, RefusesWhatCannotOrMustNotBeDecoded) {
    TempFolder folder;
    const std::string jpeg(BuiltinBackgroundJpeg());
    // Broken pictures may be a passing fault of a server; pictures over a bound are so every time.
    struct Case {
        const char* name;
        std::string bytes;
        PictureFault fault;
    } cases[] = {
        {"empty", "", PictureFault::Broken},
        {"text", "<html>not found</html>", PictureFault::Broken},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 3), PictureFault::Broken},
        {"jpeg header only", jpeg.substr(0, 200), PictureFault::Broken},
        {"huge declared png", PngHeader(20000, 20000), PictureFault::TooLarge},
        {"too many pixels", PngHeader(8000, 8000), PictureFault::TooLarge},
        {"zero size png", PngHeader(0, 10), PictureFault::Broken},
        // Formats the library reads but the launcher does not take.
        {"gif", TinyGif, PictureFault::Broken},
        {"bmp", TinyBmp(), PictureFault::Broken},
    };
    for (const Case& c : cases) {
        PictureFault fault = PictureFault::None;
        EXPECT_TRUE(DecodePicture(c.bytes, &fault).Empty()) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        WriteFile(folder / c.name, c.bytes);
        fault = PictureFault::None;
        EXPECT_TRUE(DecodePictureFile(folder / c.name, &fault).Empty()) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(IsOverBound(fault), c.fault == PictureFault::TooLarge) << c.name;
    }
    PictureFault fault = PictureFault::None;
    EXPECT_TRUE(DecodePictureFile(folder / "missing", &fault).Empty());
    EXPECT_EQ(fault, PictureFault::Broken);
    EXPECT_TRUE(DecodePictureFile(folder.path()).Empty());
}

// Each bomb declares a frame of many gigabytes in a few bytes, some where only the decoder looks.
TEST(PictureDecoderTest, PictureBombsAreRefusedBeforeTheirFrameIsAllocated) {
    TempFolder folder;
    const std::string png = FlatPng(folder, 5, 4);
    ASSERT_FALSE(DecodePicture(WithPngSize(png, 5, 4)).Empty());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"gif of 65535 x 65535 in 35 bytes", GifBomb()},
        {"png of 65535 x 65535", WithPngSize(png, 65535, 65535)},
        {"png of 8192 x 8192", WithPngSize(png, 8192, 8192)},
        {"jpeg of 65000 x 65000", WithJpegSize(65000, 65000)},
        {"jpeg with a hidden frame", JpegWithHiddenFrame()},
        {"webp canvas of 16384 x 16384", WebpWithCanvas(16384, 16384)},
    };
    ASSERT_EQ(GifBomb().size(), 35u);
    for (const auto& c : cases) {
        SdlAllocationWatch watch;
        EXPECT_TRUE(DecodePicture(c.bytes).Empty()) << c.name;
        EXPECT_LT(watch.largest(), 1u << 20) << c.name;
    }
}

TEST(PictureDecoderTest, DecodesEveryKindOfJpegTheEncoderWrites) {
    constexpr int width = 50, height = 30;
    for (const JpegKind kind :
         {JpegKind::Baseline, JpegKind::Progressive, JpegKind::ProgressiveGrey, JpegKind::ProgressiveCmyk}) {
        SCOPED_TRACE(static_cast<int>(kind));
        PictureFault fault = PictureFault::Broken;
        const Picture picture = DecodePicture(EncodeJpeg(kind, width, height), &fault);
        EXPECT_EQ(fault, PictureFault::None);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        // Lossy coding and halved colour resolution move each channel a little.
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t got = picture.pixels[static_cast<size_t>(y) * width + x];
                const uint32_t want = GradientPixel(kind, x, y, width, height);
                ASSERT_EQ(got >> 24, 0xFFu);
                for (const int shift : {16, 8, 0}) {
                    worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                                     static_cast<int>((want >> shift) & 0xFF)));
                }
            }
        }
        EXPECT_LE(worst, 12);
    }
}

// Every scan of a progressive JPEG is a pass over the whole frame, however little it holds; the
// decoder takes MaxJpegScans of them and stops at the next.
TEST(PictureDecoderTest, AJpegOfMoreScansThanTheBoundIsRefused) {
    // libjpeg's simple progression: ten scans in colour, six in grey.
    ASSERT_EQ(JpegScanCount(EncodeJpeg(JpegKind::Progressive, 64, 48)), 10);
    ASSERT_EQ(JpegScanCount(EncodeJpeg(JpegKind::ProgressiveGrey, 64, 48)), 6);
    const struct {
        const char* name;
        JpegKind kind;
        int scans;
        PictureFault fault;
    } cases[] = {
        {"as written", JpegKind::Progressive, 10, PictureFault::None},
        {"at the bound", JpegKind::Progressive, MaxJpegScans, PictureFault::None},
        {"one over", JpegKind::Progressive, MaxJpegScans + 1, PictureFault::TooManyScans},
        {"grey at the bound", JpegKind::ProgressiveGrey, MaxJpegScans, PictureFault::None},
        {"grey one over", JpegKind::ProgressiveGrey, MaxJpegScans + 1, PictureFault::TooManyScans},
    };
    for (const auto& c : cases) {
        const std::string written = EncodeJpeg(c.kind, 64, 48);
        const std::string jpeg = WithEmptyScans(written, c.scans - JpegScanCount(written));
        ASSERT_EQ(JpegScanCount(jpeg), c.scans) << c.name;
        PictureFault fault = PictureFault::Broken;
        const Picture picture = DecodePicture(jpeg, &fault);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(picture.Empty(), c.fault != PictureFault::None) << c.name;
    }
    EXPECT_TRUE(IsOverBound(PictureFault::TooManyScans));
}

// The picture of the attack, made smaller: a progressive JPEG followed by thousands of scans of ten
// bytes each. Unbounded, every one of them is a pass over a frame of 2048 rows of blocks; the decoder
// stops at the scan bound, long before its time budget would stop it.
TEST(PictureDecoderTest, AScanBombIsRefusedAtTheScanBound) {
    const std::string bomb = WithEmptyScans(EncodeJpeg(JpegKind::Progressive, 1024, 512), 20'000);
    EXPECT_LT(bomb.size(), 512u << 10);
    PictureFault fault = PictureFault::None;
    EXPECT_TRUE(DecodePicture(bomb, &fault).Empty());
    EXPECT_EQ(fault, PictureFault::TooManyScans);
}

// The processor time is watched as the decoder works: with no time at all, the first look stops it.
TEST(PictureDecoderTest, AJpegThatOutlastsItsTimeBudgetIsRefused) {
    for (const JpegKind kind : {JpegKind::Baseline, JpegKind::Progressive}) {
        const std::string jpeg = EncodeJpeg(kind, 64, 48);
        PictureFault fault = PictureFault::Broken;
        EXPECT_FALSE(DecodePicture(jpeg, &fault).Empty());
        EXPECT_EQ(fault, PictureFault::None);
        EXPECT_TRUE(DecodePicture(jpeg, &fault, {.processorTime = 0ns}).Empty());
        EXPECT_EQ(fault, PictureFault::TooSlow);
    }
    EXPECT_TRUE(IsOverBound(PictureFault::TooSlow));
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
