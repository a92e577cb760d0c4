#include "platform/Zstd.h"

#include <zstd.h>

#include <memory>
#include <stdexcept>

namespace launcher {

std::string ZstdCompress(std::string_view bytes, int level) {
    std::string frame(ZSTD_compressBound(bytes.size()), '\0');
    const size_t written = ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), level);
    if (ZSTD_isError(written)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(written));
    frame.resize(written);
    return frame;
}

bool ZstdDecompressExact(std::string_view frame, char* out, size_t size) {
    // The frame must be exactly one frame: trailing bytes would be a second one decoded past the
    // size the caller checked.
    const size_t frameSize = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    if (ZSTD_isError(frameSize) || frameSize != frame.size()) return false;
    // A thread keeps its context, so a pool of chunk downloads does not allocate one per chunk;
    // per thread, as a context decodes one frame at a time.
    thread_local const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(),
                                                                               ZSTD_freeDCtx);
    if (!context) return false;
    // Decoded straight into `out`, with no window of the frame's choosing allocated; the decoder
    // stops at `size` with an error rather than write past it.
    const size_t written = ZSTD_decompressDCtx(context.get(), out, size, frame.data(), frame.size());
    return !ZSTD_isError(written) && written == size;
}

int64_t ZstdFrameContentSize(std::string_view frame) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > INT64_MAX) return -1;
    return static_cast<int64_t>(size);
}

}  // namespace launcher
