#include "platform/PictureDecoder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <time.h>

#include <atomic>
#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

namespace launcher {

namespace {

constexpr long long MaxPictureFileBytes = 64LL << 20;

// Process-wide, so that no two pictures decoded on any threads of the process share a serial.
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

long long ThreadProcessorNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// JPEG goes through libjpeg itself rather than a loader around it, so that its progress monitor
// can stop the work: it is called before each piece of input is taken in (a scan's header, a row of
// blocks of a scan) and before each row is put out. Failures leave the library by longjmp, as
// libjpeg expects of an error handler; nothing between setjmp and the library's calls has a
// destructor to skip.
struct JpegSession {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf leave;
    PictureFault fault;
    int maxScans;
    long long deadline;  // in ThreadProcessorNanoseconds
};

[[noreturn]] void LeaveJpeg(j_common_ptr info, PictureFault fault) {
    auto* session = static_cast<JpegSession*>(info->client_data);
    session->fault = fault;
    std::longjmp(session->leave, 1);
}

void JpegFailed(j_common_ptr info) { LeaveJpeg(info, PictureFault::Broken); }

// Warnings (stray bytes before a marker, a scan that refines nothing) leave a picture that can be
// shown; the library would print them.
void JpegMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr info) {
    const auto* session = static_cast<const JpegSession*>(info->client_data);
    if (session->info.input_scan_number > session->maxScans) LeaveJpeg(info, PictureFault::TooManyScans);
    if (ThreadProcessorNanoseconds() > session->deadline) LeaveJpeg(info, PictureFault::TooSlow);
}

// The pixels of a picture as libjpeg writes them: the bytes of an ARGB32 word in memory order.
constexpr J_COLOR_SPACE PixelLayout = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Turns the CMYK the decoder wrote into each pixel's four bytes into opaque RGB. Photoshop, which
// writes nearly all CMYK JPEGs, stores them inverted and says so with its Adobe marker.
void CmykToRgb(Picture& picture, bool inverted) {
    for (uint32_t& pixel : picture.pixels) {
        uint8_t cmyk[4];
        std::memcpy(cmyk, &pixel, 4);
        if (!inverted) {
            for (uint8_t& ink : cmyk) ink = static_cast<uint8_t>(255 - ink);
        }
        const auto light = [k = cmyk[3]](uint32_t ink) { return (ink * k + 127) / 255; };
        pixel = 0xFF000000u | (light(cmyk[0]) << 16) | (light(cmyk[1]) << 8) | light(cmyk[2]);
    }
}

// Decodes a whole JPEG of the size `declared` into `picture`, opaque; a progressive JPEG's scans
// are all taken in by jpeg_start_decompress, under the monitor like everything else.
PictureFault DecodeJpeg(std::string_view bytes, const PictureSize& declared, const PictureWorkBounds& bounds,
                        long long started, Picture& picture) {
    picture.pixels.resize(static_cast<size_t>(declared.width) * static_cast<size_t>(declared.height));
    JpegSession session{};
    session.maxScans = bounds.jpegScans;
    session.deadline = started + bounds.processorTime.count();
    session.info.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = JpegFailed;
    session.errors.output_message = JpegMessage;
    session.info.client_data = &session;
    if (setjmp(session.leave)) {
        jpeg_destroy_decompress(&session.info);
        return session.fault;
    }
    jpeg_create_decompress(&session.info);
    session.progress.progress_monitor = JpegProgress;
    session.info.progress = &session.progress;
    jpeg_mem_src(&session.info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&session.info, TRUE);
    // A frame of another size than the one checked is refused rather than trusted. Grey and colour
    // convert straight into the picture's own pixels, CMYK after decoding; other numbers of
    // components are no picture.
    const int components = session.info.num_components;
    if (static_cast<int>(session.info.image_width) != declared.width ||
        static_cast<int>(session.info.image_height) != declared.height ||
        (components != 1 && components != 3 && components != 4)) {
        LeaveJpeg(reinterpret_cast<j_common_ptr>(&session.info), PictureFault::Broken);
    }
    session.info.out_color_space = components == 4 ? JCS_CMYK : PixelLayout;
    jpeg_start_decompress(&session.info);
    while (session.info.output_scanline < session.info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(picture.pixels.data() +
                                                  static_cast<size_t>(session.info.output_scanline) * declared.width);
        if (jpeg_read_scanlines(&session.info, &row, 1) != 1) {
            LeaveJpeg(reinterpret_cast<j_common_ptr>(&session.info), PictureFault::Broken);
        }
    }
    if (components == 4) CmykToRgb(picture, session.info.saw_Adobe_marker);
    // The rest of the file after the last row is not read: the picture is complete.
    jpeg_destroy_decompress(&session.info);
    picture.width = declared.width;
    picture.height = declared.height;
    return PictureFault::None;
}

// PNG and WebP go through SDL_image, whose decoders' work follows the size already bounded: a PNG's
// rows are inflated once, in seven passes at most when interlaced, and libpng bounds the chunks it
// keeps and the text it inflates; libwebp decodes the one frame of a still picture and no
// animation. Their cost grows with the pixels and the file, both limited, so they need no monitor.
//
// The typed loaders set up their library on first use; doing that once, before any thread can
// race another to it, leaves them only reading the library's state.
void StartDecoders() {
    static std::once_flag started;
    std::call_once(started, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_WEBP); });
}

SDL_Surface* LoadSurface(PictureFormat format, std::string_view bytes) {
    StartDecoders();
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!stream) return nullptr;
    SDL_Surface* loaded = format == PictureFormat::Png ? IMG_LoadPNG_RW(stream) : IMG_LoadWEBP_RW(stream);
    SDL_RWclose(stream);
    return loaded;
}

// Fills `picture` from `loaded`, which it frees, as premultiplied ARGB32; false when that fails.
// The surface conversion turns a transparent colour or a palette into alpha.
bool ConvertPixels(SDL_Surface* loaded, Picture& picture) {
    picture.pixels.resize(static_cast<size_t>(loaded->w) * static_cast<size_t>(loaded->h));
    bool converted = false;
    if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0)) {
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

// Decodes PNG and WebP into `picture`.
PictureFault DecodeWithLoader(PictureFormat format, std::string_view bytes, const PictureSize& declared,
                              Picture& picture) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return PictureFault::TooLarge;
    SDL_Surface* loaded = LoadSurface(format, bytes);
    if (!loaded) return PictureFault::Broken;
    // A frame of another size than the one checked is refused rather than trusted.
    if (loaded->w != declared.width || loaded->h != declared.height) {
        SDL_FreeSurface(loaded);
        return PictureFault::Broken;
    }
    return ConvertPixels(loaded, picture) ? PictureFault::None : PictureFault::Broken;
}

PictureFault Decode(std::string_view bytes, const PictureWorkBounds& bounds, Picture& picture) {
    const long long started = ThreadProcessorNanoseconds();
    const PictureFormat format = FormatOf(bytes);
    const std::optional<PictureSize> declared = ReadPictureSize(bytes);
    if (!declared || declared->width <= 0 || declared->height <= 0) return PictureFault::Broken;
    if (!WithinLimits(*declared)) return PictureFault::TooLarge;
    if (format != PictureFormat::Jpeg) return DecodeWithLoader(format, bytes, *declared, picture);
    if (!JpegIsWhole(bytes)) return PictureFault::Broken;
    return DecodeJpeg(bytes, *declared, bounds, started, picture);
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

bool IsOverBound(PictureFault fault) {
    return fault == PictureFault::TooLarge || fault == PictureFault::TooManyScans || fault == PictureFault::TooSlow;
}

Picture DecodePicture(std::string_view bytes, PictureFault* fault, const PictureWorkBounds& bounds) {
    Picture picture;
    const PictureFault result = Decode(bytes, bounds, picture);
    if (fault) *fault = result;
    if (result != PictureFault::None) return {};
    picture.serial = NewPictureSerial();
    return picture;
}

uint64_t NewPictureSerial() { return NextSerial.fetch_add(1); }

Picture DecodePictureFile(const Path& path, PictureFault* fault) {
    const auto refuse = [fault](PictureFault why) {
        if (fault) *fault = why;
        return Picture{};
    };
    File file = File::OpenRead(path);
    if (!file.IsOpen()) return refuse(PictureFault::Broken);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const long long n = file.Read(buffer, sizeof buffer);
        if (n < 0) return refuse(PictureFault::Broken);
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (static_cast<long long>(bytes.size()) > MaxPictureFileBytes) return refuse(PictureFault::TooLarge);
    }
    return DecodePicture(bytes, fault);
}

}  // namespace launcher
