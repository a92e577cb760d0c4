/*
 * Large surfaces get their pixels from an anonymous mapping that mmap populates before it returns.
 * The surface carries the record of that mapping as user data, so dropping its last reference also
 * unmaps the pixels. Small sizes, and a failure to map or to attach the record, end in a plain
 * Cairo image surface.
 */
#include "platform/PixelMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace launcher {

namespace {

// Smaller surfaces (a canvas that only measures text, a test's) are left to the allocator.
constexpr size_t LargeSurface = size_t{1} << 20;

struct Mapping {
    void* start = nullptr;
    size_t bytes = 0;
};

void Unmap(void* data) {
    auto* mapping = static_cast<Mapping*>(data);
    ::munmap(mapping->start, mapping->bytes);
    delete mapping;
}

const cairo_user_data_key_t MappingKey{};

}  // namespace

void PrefaultPixels(void* data, size_t bytes) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start: with 4 KiB pages, 0x2000 bytes at 0x5010 become 0x2010
    // bytes from 0x5000, and the kernel rounds the length up to whole pages.
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

cairo_surface_t* NewPixelSurface(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // An invalid width gives stride -1, hence 0 bytes, and Cairo reports the error; 512 × 512 is
    // exactly 1 MiB and is mapped.
    const size_t bytes = stride > 0 && height > 0 ? static_cast<size_t>(stride) * static_cast<size_t>(height) : 0;
    if (bytes < LargeSurface) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Fresh anonymous pages are zero: every pixel starts transparent, as Cairo's own would.
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (data == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* mapping = new Mapping{data, bytes};
    // On failure Unmap is not registered, so it is called by hand, after the surface using the
    // pixels is gone.
    if (cairo_surface_set_user_data(surface, &MappingKey, mapping, Unmap) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        Unmap(mapping);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    return surface;
}

}  // namespace launcher
