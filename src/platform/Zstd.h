// zstd compression of whole chunks through libzstd, with the decoded size bounded by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

// The bytes compressed as one zstd frame at `level` (1 to 19). Throws std::runtime_error when the
// library fails, which only a lack of memory makes it do.
std::string ZstdCompress(std::string_view bytes, int level);

// Decodes one zstd frame into exactly `size` bytes at `out`. False for anything else: a damaged
// or truncated frame, more than one frame, or a frame that decodes to more or fewer bytes; the
// decoder never writes past `size`, so a small frame cannot unpack into more memory than asked.
bool ZstdDecompressExact(std::string_view frame, char* out, size_t size);

// The decoded size a frame's header announces; -1 when it announces none or is not a frame.
int64_t ZstdFrameContentSize(std::string_view frame);

}  // namespace launcher
