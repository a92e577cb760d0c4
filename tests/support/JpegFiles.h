// JPEG files made by libjpeg for the tests: baseline, progressive, grey and CMYK pictures of a known
// gradient, and progressive ones with scans added that refine nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::test {

enum class JpegKind { Baseline, Progressive, ProgressiveGrey, ProgressiveCmyk };

// A `width` × `height` picture of GradientPixel, as libjpeg writes it at quality 95.
std::string EncodeJpeg(JpegKind kind, int width, int height);

// The ARGB32 pixel at (x, y) of the picture EncodeJpeg encodes: red grows to the right, green
// downwards, blue stays 0x66; a grey picture has the red gradient in all three.
uint32_t GradientPixel(JpegKind kind, int x, int y, int width, int height);

// The number of scans (start-of-scan markers) in a JPEG.
int JpegScanCount(std::string_view jpeg);

// `jpeg` with `count` copies of its last scan's header added before its end marker: scans that
// carry no data, each of which a decoder still passes over the whole frame for.
std::string WithEmptyScans(std::string jpeg, int count);

}  // namespace launcher::test
