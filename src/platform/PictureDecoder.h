// Pictures decoded from files or bytes into premultiplied pixels: JPEG, PNG and WebP only, each by
// its own decoder, with the frame's size read from the header that decoder reads and bounded before
// any pixel is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Canvas.h"
#include "platform/Files.h"

namespace launcher {

// The largest picture decoded: 8192 pixels a side and 24 million pixels in all (96 MiB decoded).
inline constexpr int MaxPictureSide = 8192;
inline constexpr long long MaxPicturePixels = 24'000'000;

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size of the frame the format's decoder will allocate for: a PNG's IHDR, the frame header
// (SOF) of a JPEG, a WebP's VP8X canvas or else its VP8 or VP8L header. Nothing for any other
// format, a cut header, or a JPEG whose markers a decoder might read differently from this reader.
std::optional<PictureSize> ReadPictureSize(std::string_view bytes);

// The decoded picture; empty when the bytes are not a JPEG, PNG or WebP, are cut or broken,
// declare a size above the limits, or decode to another size than they declare.
Picture DecodePicture(std::string_view bytes);

// A serial no decoded picture has had yet, to mark a kept picture as changed.
uint64_t NewPictureSerial();

// The same for a file of at most 64 MiB; empty when it cannot be read.
Picture DecodePictureFile(const Path& path);

}  // namespace launcher
