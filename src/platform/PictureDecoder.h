// Pictures decoded from files or bytes into premultiplied pixels: JPEG, PNG and WebP only, each by
// its own decoder, with the frame's size read from the header that decoder reads and bounded before
// any pixel is allocated, and the work of decoding bounded as it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Canvas.h"
#include "platform/Files.h"

namespace launcher {

// The largest picture decoded: 8192 pixels a side and 24 million pixels in all (96 MiB decoded).
inline constexpr int MaxPictureSide = 8192;
inline constexpr long long MaxPicturePixels = 24'000'000;

// A progressive JPEG refines its picture scan by scan, each scan a pass over the whole frame: ten
// make a good picture, the most elaborate encoders write a few dozen. A scan's header alone is ten
// bytes, so without a bound 8 MiB of empty scans keep a processor busy for the better part of an hour.
inline constexpr int MaxJpegScans = 100;

// The processor time of its thread that decoding one picture may take. The largest picture an
// honest server sends decodes in a small part of it; time spent waiting for a busy processor does
// not count, so a loaded machine does not refuse a good picture.
inline constexpr std::chrono::milliseconds PictureDecodeBudget{1000};

// What decoding one picture may cost besides its size.
struct PictureWorkBounds {
    int jpegScans = MaxJpegScans;
    std::chrono::nanoseconds processorTime = PictureDecodeBudget;
};

// Why a picture gave no pixels.
enum class PictureFault {
    None,
    Broken,        // not a JPEG, PNG or WebP, cut or damaged, or a file that cannot be read
    TooLarge,      // a frame above the size limits, or a file above 64 MiB
    TooManyScans,  // a JPEG of more scans than PictureWorkBounds::jpegScans
    TooSlow,       // took more processor time than PictureWorkBounds::processorTime
};

// True for the faults that the same bytes give again on every try: the picture is over a bound.
bool IsOverBound(PictureFault fault);

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size of the frame the format's decoder will allocate for: a PNG's IHDR, the frame header
// (SOF) of a JPEG, a WebP's VP8X canvas or else its VP8 or VP8L header. Nothing for any other
// format, a cut header, or a JPEG whose markers a decoder might read differently from this reader.
std::optional<PictureSize> ReadPictureSize(std::string_view bytes);

// The decoded picture; empty when the bytes are not a JPEG, PNG or WebP, are cut or broken,
// declare a size above the limits, decode to another size than they declare, or cost more than
// `bounds` to decode. `fault`, when given, receives the reason (None for a picture).
Picture DecodePicture(std::string_view bytes, PictureFault* fault = nullptr, const PictureWorkBounds& bounds = {});

// A serial no decoded picture has had yet, to mark a kept picture as changed.
uint64_t NewPictureSerial();

// The same for a file of at most 64 MiB; empty when it cannot be read.
Picture DecodePictureFile(const Path& path, PictureFault* fault = nullptr);

}  // namespace launcher
