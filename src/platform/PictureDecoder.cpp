#include "platform/PictureDecoder.h"

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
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

// The JPEG decoder reads marker after marker up to the first frame header and refuses a second one
// before the scan, so that header gives the size it allocates. It also steps over stray bytes and
// "FF 00" between segments, which could hide a frame header from a reader that does not; this one
// therefore takes nothing but the segments a frame may follow and refuses anything else.
bool IsJpegFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool IsJpegTableOrNote(uint8_t marker) {
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD ||
           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}
bool IsJpegMarkerAlone(uint8_t marker) { return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01; }

std::optional<PictureSize> JpegSize(std::string_view b) {
    size_t at = 2;
    for (;;) {
        if (at + 2 > b.size() || static_cast<uint8_t>(b[at]) != 0xFF) return std::nullopt;
        const uint8_t marker = static_cast<uint8_t>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (IsJpegMarkerAlone(marker)) {
            at += 2;
            continue;
        }
        if (IsJpegFrame(marker)) {
            if (at + 9 > b.size()) return std::nullopt;
            return PictureSize{static_cast<int>(Be16(b, at + 7)), static_cast<int>(Be16(b, at + 5))};
        }
        if (!IsJpegTableOrNote(marker) || at + 4 > b.size()) return std::nullopt;
        const uint32_t length = Be16(b, at + 2);
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
}

// WebP's decoder allocates for the VP8X canvas when there is one (and refuses a still picture
// whose frame differs from it), else for the size in the VP8 or VP8L header of the first chunk.
std::optional<PictureSize> WebpSize(std::string_view b) {
    if (b.size() < 30) return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 ") {
        if (b.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
        return PictureSize{static_cast<int>(Le16(b, 26) & 0x3FFF), static_cast<int>(Le16(b, 28) & 0x3FFF)};
    }
    if (chunk == "VP8L") {
        if (static_cast<uint8_t>(b[20]) != 0x2F) return std::nullopt;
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

// The formats decoded, each known by its signature and read by its own decoder only: a GIF, BMP,
// TGA or any other format the library could read is never handed to it.
enum class PictureFormat { None, Jpeg, Png, Webp };

PictureFormat FormatOf(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (b.starts_with("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
    // The WebP decoder takes a RIFF file whose first chunk is one of these three.
    if (b.size() >= 16 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP" &&
        (b.substr(12, 4) == "VP8 " || b.substr(12, 4) == "VP8L" || b.substr(12, 4) == "VP8X")) {
        return PictureFormat::Webp;
    }
    return PictureFormat::None;
}

// The typed loaders set up their library on first use; doing that once, before any thread can
// race another to it, leaves them only reading the library's state.
void StartDecoders() {
    static std::once_flag started;
    std::call_once(started, [] { IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_WEBP); });
}

SDL_Surface* LoadSurface(PictureFormat format, std::string_view bytes) {
    StartDecoders();
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!stream) return nullptr;
    SDL_Surface* loaded = nullptr;
    switch (format) {
    case PictureFormat::Jpeg:
        loaded = IMG_LoadJPG_RW(stream);
        break;
    case PictureFormat::Png:
        loaded = IMG_LoadPNG_RW(stream);
        break;
    case PictureFormat::Webp:
        loaded = IMG_LoadWEBP_RW(stream);
        break;
    case PictureFormat::None:
        break;
    }
    SDL_RWclose(stream);
    return loaded;
}

// Fills `picture` from `loaded`, which it frees, as premultiplied ARGB32; false when that fails.
// A JPEG has neither palette nor transparent colour, so its pixels convert straight into the
// picture's own: a second surface of the whole picture would cost as much again in fresh memory.
// Other formats go through the surface conversion, which turns a transparent colour into alpha.
bool ConvertPixels(PictureFormat format, SDL_Surface* loaded, Picture& picture) {
    picture.pixels.resize(static_cast<size_t>(loaded->w) * static_cast<size_t>(loaded->h));
    bool converted = false;
    if (format == PictureFormat::Jpeg) {
        const bool locked = !SDL_MUSTLOCK(loaded) || SDL_LockSurface(loaded) == 0;
        converted = locked && SDL_ConvertPixels(loaded->w, loaded->h, loaded->format->format, loaded->pixels,
                                                loaded->pitch, SDL_PIXELFORMAT_ARGB8888, picture.pixels.data(),
                                                loaded->w * 4) == 0;
        if (locked && SDL_MUSTLOCK(loaded)) SDL_UnlockSurface(loaded);
    } else if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0)) {
        converted = SDL_LockSurface(argb) == 0;
        if (converted) {
            for (int y = 0; y < argb->h; ++y) {
                std::memcpy(picture.pixels.data() + static_cast<size_t>(y) * argb->w,
                            static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch,
                            static_cast<size_t>(argb->w) * 4);
            }
            SDL_UnlockSurface(argb);
        }
        SDL_FreeSurface(argb);
    }
    picture.width = loaded->w;
    picture.height = loaded->h;
    SDL_FreeSurface(loaded);
    if (!converted) return false;
    for (uint32_t& pixel : picture.pixels) {
        const uint32_t p = pixel;
        const uint32_t a = p >> 24;
        if (a == 255) continue;
        const auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
        pixel = (a << 24) | (premultiply((p >> 16) & 0xFF) << 16) | (premultiply((p >> 8) & 0xFF) << 8) |
                premultiply(p & 0xFF);
    }
    return true;
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(std::string_view b) {
    switch (FormatOf(b)) {
    case PictureFormat::Png:
        // The decoder refuses a file whose first chunk is not a 13-byte IHDR.
        if (b.size() < 24 || Be32(b, 8) != 13 || b.substr(12, 4) != "IHDR") return std::nullopt;
        return PictureSize{static_cast<int>(Be32(b, 16)), static_cast<int>(Be32(b, 20))};
    case PictureFormat::Jpeg:
        return JpegSize(b);
    case PictureFormat::Webp:
        return WebpSize(b);
    case PictureFormat::None:
        break;
    }
    return std::nullopt;
}

Picture DecodePicture(std::string_view bytes) {
    const PictureFormat format = FormatOf(bytes);
    const std::optional<PictureSize> declared = ReadPictureSize(bytes);
    if (!declared || !WithinLimits(*declared)) return {};
    if (format == PictureFormat::Jpeg && !JpegIsWhole(bytes)) return {};
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return {};
    SDL_Surface* loaded = LoadSurface(format, bytes);
    if (!loaded) return {};
    // A frame of another size than the one checked is refused rather than trusted.
    if (loaded->w != declared->width || loaded->h != declared->height) {
        SDL_FreeSurface(loaded);
        return {};
    }
    Picture picture;
    if (!ConvertPixels(format, loaded, picture)) return {};
    picture.serial = NewPictureSerial();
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
