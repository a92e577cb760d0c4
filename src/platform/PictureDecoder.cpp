#include "platform/PictureDecoder.h"

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace launcher {

namespace {

constexpr long long MaxPictureFileBytes = 64LL << 20;

std::atomic<uint64_t> NextSerial{1};

uint32_t Be16(std::string_view b, size_t at) {
    return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
}
uint32_t Be32(std::string_view b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
uint32_t Le16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Le24(std::string_view b, size_t at) { return Le16(b, at) | (static_cast<uint8_t>(b[at + 2]) << 16); }
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

std::optional<PictureSize> JpegSize(std::string_view b) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<uint8_t>(b[at]) != 0xFF) return std::nullopt;
        const uint8_t marker = static_cast<uint8_t>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const uint32_t length = Be16(b, at + 2);
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            return PictureSize{static_cast<int>(Be16(b, at + 7)), static_cast<int>(Be16(b, at + 5))};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PictureSize> WebpSize(std::string_view b) {
    if (b.size() < 30 || b.substr(8, 4) != "WEBP") return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 ") {
        return PictureSize{static_cast<int>(Le16(b, 26) & 0x3FFF), static_cast<int>(Le16(b, 28) & 0x3FFF)};
    }
    if (chunk == "VP8L") {
        const uint32_t bits = Le32(b, 21);
        return PictureSize{static_cast<int>((bits & 0x3FFF) + 1), static_cast<int>(((bits >> 14) & 0x3FFF) + 1)};
    }
    if (chunk == "VP8X") {
        return PictureSize{static_cast<int>(Le24(b, 24) + 1), static_cast<int>(Le24(b, 27) + 1)};
    }
    return std::nullopt;
}

// The JPEG decoder fills a cut file's missing rows with grey and calls it a success; a whole file
// has its end marker after the start of its scan (a marker byte cannot occur inside scan data).
bool JpegIsWhole(std::string_view b) {
    const size_t scan = b.find("\xFF\xDA");
    const size_t end = b.rfind("\xFF\xD9");
    return scan != std::string_view::npos && end != std::string_view::npos && end > scan;
}

bool WithinLimits(const PictureSize& size) {
    return size.width > 0 && size.height > 0 && size.width <= MaxPictureSide &&
           size.height <= MaxPictureSide &&
           static_cast<long long>(size.width) * size.height <= MaxPicturePixels;
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(std::string_view b) {
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR") {
        return PictureSize{static_cast<int>(Be32(b, 16)), static_cast<int>(Be32(b, 20))};
    }
    if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8) {
        return JpegSize(b);
    }
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        return PictureSize{static_cast<int>(Le16(b, 6)), static_cast<int>(Le16(b, 8))};
    }
    if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        const int32_t height = static_cast<int32_t>(Le32(b, 22));
        return PictureSize{static_cast<int>(static_cast<int32_t>(Le32(b, 18))),
                           height < 0 ? (height == INT32_MIN ? 0 : -height) : height};
    }
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF") return WebpSize(b);
    return std::nullopt;
}

Picture DecodePicture(std::string_view bytes) {
    const std::optional<PictureSize> declared = ReadPictureSize(bytes);
    if (!declared || !WithinLimits(*declared)) return {};
    if (static_cast<uint8_t>(bytes[0]) == 0xFF && !JpegIsWhole(bytes)) return {};
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!stream) return {};
    SDL_Surface* loaded = IMG_Load_RW(stream, 1);
    if (!loaded) return {};
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return {};
    Picture picture;
    // A frame larger than its header said is refused rather than trusted.
    if (argb->w == declared->width && argb->h == declared->height && SDL_LockSurface(argb) == 0) {
        picture.width = argb->w;
        picture.height = argb->h;
        picture.pixels.resize(static_cast<size_t>(argb->w) * argb->h);
        for (int y = 0; y < argb->h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                                static_cast<size_t>(y) * argb->pitch);
            uint32_t* out = picture.pixels.data() + static_cast<size_t>(y) * argb->w;
            for (int x = 0; x < argb->w; ++x) {
                const uint32_t p = row[x];
                const uint32_t a = p >> 24;
                if (a == 255) {
                    out[x] = p;
                    continue;
                }
                const auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
                out[x] = (a << 24) | (premultiply((p >> 16) & 0xFF) << 16) |
                         (premultiply((p >> 8) & 0xFF) << 8) | premultiply(p & 0xFF);
            }
        }
        picture.serial = NewPictureSerial();
        SDL_UnlockSurface(argb);
    }
    SDL_FreeSurface(argb);
    return picture;
}

uint64_t NewPictureSerial() { return NextSerial.fetch_add(1); }

Picture DecodePictureFile(const Path& path) {
    File file = File::OpenRead(path);
    if (!file.IsOpen()) return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const long long n = file.Read(buffer, sizeof buffer);
        if (n < 0) return {};
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (static_cast<long long>(bytes.size()) > MaxPictureFileBytes) return {};
    }
    return DecodePicture(bytes);
}

}  // namespace launcher
