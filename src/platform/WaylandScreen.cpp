#include "platform/WaylandScreen.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/CairoCanvas.h"

namespace launcher {

namespace {

// A rectangle of pixels to bring up to date in a buffer; empty when width or height is 0.
void Join(PixelArea& into, const PixelArea& area) {
    if (area.width <= 0 || area.height <= 0) return;
    if (into.width <= 0 || into.height <= 0) {
        into = area;
        return;
    }
    const int right = std::max(into.x + into.width, area.x + area.width);
    const int bottom = std::max(into.y + into.height, area.y + area.height);
    into.x = std::min(into.x, area.x);
    into.y = std::min(into.y, area.y);
    into.width = right - into.x;
    into.height = bottom - into.y;
}

// One buffer of the window's size in a shared memory file of its own. The compositor reads it
// from its commit until it releases it, and it is not written meanwhile.
struct Buffer {
    wl_buffer* buffer = nullptr;
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0;
    int height = 0;
    bool busy = false;      // attached, not yet released
    PixelArea stale{};      // what changed in the frame since this buffer was last written

    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) ::munmap(pixels, bytes);
    }
};

void Released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener BufferListener{Released};

class WaylandScreen final : public WindowScreen {
public:
    WaylandScreen(SDL_Window* window, wl_display* display, wl_surface* surface)
        : window_(window), display_(display), surface_(surface) {}

    ~WaylandScreen() override {
        for (auto& buffer : buffers_) buffer.reset();
        if (shm_) wl_shm_destroy(shm_);
        if (registry_) wl_registry_destroy(registry_);
        if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
        if (queue_) wl_event_queue_destroy(queue_);
    }

    // Finds the compositor's wl_shm on an event queue of this screen's own, so that what it says
    // of the buffers is read here and not by SDL's handlers.
    bool Start() {
        queue_ = wl_display_create_queue(display_);
        if (!queue_) return false;
        wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        if (!wrapper_) return false;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
        registry_ = wl_display_get_registry(wrapper_);
        if (!registry_) return false;
        wl_registry_add_listener(registry_, &RegistryListener, this);
        if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
        return shm_ != nullptr;
    }

    void Show(CairoCanvas& canvas, const PixelArea& area) override {
        int width = 0;
        int height = 0;
        int points = 0;
        SDL_GetWindowSizeInPixels(window_, &width, &height);
        SDL_GetWindowSize(window_, &points, nullptr);
        if (width <= 0 || height <= 0 || points <= 0) return;
        // The compositor's buffer releases, read by SDL's last look at the display, are handled.
        wl_display_dispatch_queue_pending(display_, queue_);
        for (auto& each : buffers_) {
            if (each) Join(each->stale, area);
        }
        Buffer* buffer = FreeBuffer(width, height);
        if (!buffer) return;  // the next frame brings what this one changed as well
        // Each buffer gets what changed since it was last written, from the canvas, which holds
        // the whole frame: a buffer of its own size, and black where the canvas does not reach.
        PixelArea copy = buffer->stale;
        Join(copy, area);
        buffer->stale = PixelArea{};
        const int left = std::max(copy.x, 0);
        const int top = std::max(copy.y, 0);
        copy = PixelArea{left, top, std::min(copy.x + copy.width, width) - left,
                         std::min(copy.y + copy.height, height) - top};
        if (copy.width <= 0 || copy.height <= 0) return;
        const int right = std::min(copy.x + copy.width, canvas.WidthPixels());
        const int bottom = std::min(copy.y + copy.height, canvas.HeightPixels());
        const int stride = canvas.StrideBytes();
        const uint8_t* source = canvas.PixelData();
        for (int y = copy.y; y < bottom && copy.x < right; ++y) {
            std::memcpy(buffer->pixels + (static_cast<size_t>(y) * width + copy.x) * 4,
                        source + static_cast<size_t>(y) * stride + static_cast<size_t>(copy.x) * 4,
                        static_cast<size_t>(right - copy.x) * 4);
        }
        // The output's scale: the window's pixels per point, a whole number on Wayland.
        const int scale = std::max(1, width / points);
        if (scale != scale_) {
            wl_surface_set_buffer_scale(surface_, scale);
            scale_ = scale;
        }
        wl_surface_attach(surface_, buffer->buffer, 0, 0);
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            wl_surface_damage_buffer(surface_, copy.x, copy.y, copy.width, copy.height);
        } else {
            wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
        }
        buffer->busy = true;
        wl_surface_commit(surface_);
        wl_display_flush(display_);
    }

    std::string Name() const override { return "compositor's shared memory"; }

private:
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<WaylandScreen*>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_) {
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        }
    }
    static void GlobalRemoved(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener{Global, GlobalRemoved};

    // A buffer the compositor does not hold, of the window's size: a free one of that size, else
    // a new one in place of a free one of another size or in a free slot. Null when all are held.
    Buffer* FreeBuffer(int width, int height) {
        for (auto& each : buffers_) {
            if (each && !each->busy && each->width == width && each->height == height) return each.get();
        }
        for (auto& each : buffers_) {
            if (each && each->busy) continue;
            each = NewBuffer(width, height);
            return each.get();
        }
        return nullptr;
    }

    // Everything of the frame is stale in a new buffer.
    std::unique_ptr<Buffer> NewBuffer(int width, int height) {
        auto made = std::make_unique<Buffer>();
        made->width = width;
        made->height = height;
        made->bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        made->stale = PixelArea{0, 0, width, height};
        const int file = ::memfd_create("ze-launcher-frame", MFD_CLOEXEC);
        if (file < 0) return nullptr;
        if (::ftruncate(file, static_cast<off_t>(made->bytes)) != 0) {
            ::close(file);
            return nullptr;
        }
        void* mapped = ::mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (mapped == MAP_FAILED) {
            ::close(file);
            return nullptr;
        }
        made->pixels = static_cast<uint8_t*>(mapped);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, file, static_cast<int32_t>(made->bytes));
        ::close(file);
        if (!pool) return nullptr;
        // Cairo's ARGB32 is XRGB8888 in memory; the frame is opaque.
        made->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        if (!made->buffer) return nullptr;
        wl_buffer_add_listener(made->buffer, &BufferListener, made.get());
        return made;
    }

    SDL_Window* window_;
    wl_display* display_;
    wl_surface* surface_;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    // Three, so that one is free while the compositor holds the shown one and the one before.
    std::array<std::unique_ptr<Buffer>, 3> buffers_;
    int scale_ = 0;  // the buffer scale last set on the surface
};

}  // namespace

std::unique_ptr<WindowScreen> OpenWaylandScreen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    auto screen = std::make_unique<WaylandScreen>(window, info.info.wl.display, info.info.wl.surface);
    if (!screen->Start()) return nullptr;
    return screen;
}

}  // namespace launcher
