/*
 * Builds JPEG pictures in memory with libjpeg and counts or adds scans by searching the finished
 * bytes for markers. EncodeJpeg takes each pixel from GradientPixel, so a test that decodes the
 * picture can compare it with the same function. WithEmptyScans works on a picture that is already
 * whole, and JpegScanCount then finds as many more scans as it added.
 */
#include "support/JpegFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

namespace launcher::test {

// Dividing by width - 1 makes the last column reach exactly 255: at width 5, x = 2 gives 2 * 255 /
// 4 = 127 and x = 4 gives 255. The max keeps a picture one pixel wide or high from dividing by
// zero.
uint32_t GradientPixel(JpegKind kind, int x, int y, int width, int height) {
    const uint32_t red = static_cast<uint32_t>(x * 255 / std::max(width - 1, 1));
    if (kind == JpegKind::ProgressiveGrey) return 0xFF000000u | (red << 16) | (red << 8) | red;
    const uint32_t green = static_cast<uint32_t>(y * 255 / std::max(height - 1, 1));
    return 0xFF000000u | (red << 16) | (green << 8) | 0x66u;
}

std::string EncodeJpeg(JpegKind kind, int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard handler prints a message and ends the process on a fatal error, so the calls
    // below have no failure to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and replaces it as the picture grows, so `out` and `size` hold
    // the result only after jpeg_finish_compress, and the caller frees it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    switch (kind) {
    case JpegKind::ProgressiveGrey:
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegKind::ProgressiveCmyk:
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        break;
    default:
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
    }
    // The defaults follow from in_color_space, so they come after the switch. Quality and
    // progression change what the defaults set, so they come after this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (kind != JpegKind::Baseline) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = GradientPixel(kind, x, y, width, height);
            unsigned char* at = row.data() + static_cast<size_t>(x) * info.input_components;
            at[0] = static_cast<unsigned char>(pixel >> 16);
            if (info.input_components == 1) continue;
            at[1] = static_cast<unsigned char>(pixel >> 8);
            at[2] = static_cast<unsigned char>(pixel);
            // libjpeg marks CMYK with an Adobe marker, which says the inks are stored inverted as
            // Photoshop stores them: red, green and blue with no black are such inks.
            if (info.input_components == 4) at[3] = 255;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// Entropy-coded data stuffs a zero after every FF byte, so "FF DA" is always a marker.
int JpegScanCount(std::string_view jpeg) {
    int count = 0;
    for (size_t at = jpeg.find("\xFF\xDA"); at != std::string_view::npos; at = jpeg.find("\xFF\xDA", at + 2)) {
        ++count;
    }
    return count;
}

std::string WithEmptyScans(std::string jpeg, int count) {
    const size_t scan = jpeg.rfind("\xFF\xDA");
    if (scan == std::string::npos || !jpeg.ends_with("\xFF\xD9")) throw std::invalid_argument("not a whole JPEG");
    // The length is big-endian and counts its own two bytes but not the marker: 00 08 means 8, so
    // the whole header is 10 bytes.
    const size_t length = (static_cast<uint8_t>(jpeg[scan + 2]) << 8) | static_cast<uint8_t>(jpeg[scan + 3]);
    const std::string header = jpeg.substr(scan, 2 + length);
    std::string scans;
    scans.reserve(header.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) scans += header;
    // The last two bytes are the end marker FF D9, checked above, so the copies go just before it.
    jpeg.insert(jpeg.size() - 2, scans);
    return jpeg;
}

}  // namespace launcher::test
