// Pictures decoded from files or bytes (JPEG, PNG, WebP, GIF, BMP) into premultiplied pixels, with
// the size read from the header first so that nothing too large is ever decoded.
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

// The size a picture's header declares; nothing for a format not listed above or a cut header.
std::optional<PictureSize> ReadPictureSize(std::string_view bytes);

// The decoded picture; empty when the bytes are not a picture of a listed format, are cut or
// broken, or declare a size above the limits.
Picture DecodePicture(std::string_view bytes);

// A serial no decoded picture has had yet, to mark a kept picture as changed.
uint64_t NewPictureSerial();

// The same for a file of at most 64 MiB; empty when it cannot be read.
Picture DecodePictureFile(const Path& path);

}  // namespace launcher
