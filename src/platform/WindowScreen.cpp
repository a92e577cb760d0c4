#include "platform/WindowScreen.h"

#include <SDL.h>

#include <algorithm>

#include "platform/CairoCanvas.h"
#include "platform/PixelMemory.h"
#include "platform/WaylandScreen.h"

namespace launcher {

namespace {

// The window's own surface: the frame's pixels are copied into it and the copied part is shown.
class SurfaceScreen final : public WindowScreen {
public:
    explicit SurfaceScreen(SDL_Window* window) : window_(window) {}

    void Show(CairoCanvas& canvas, const PixelArea& area) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        const int width = std::min(surface->w - area.x, area.width);
        const int height = std::min(surface->h - area.y, area.height);
        if (width <= 0 || height <= 0) return;
        const int stride = canvas.StrideBytes();
        const uint8_t* pixels = canvas.PixelData() + static_cast<size_t>(area.y) * stride + area.x * 4;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        // Cairo's ARGB32 in native byte order is SDL's ARGB8888; the conversion is a copy when the
        // window's format is the same.
        auto* target = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(area.y) * surface->pitch +
                       area.x * surface->format->BytesPerPixel;
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, pixels, stride, surface->format->format,
                          target, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        const SDL_Rect shown{area.x, area.y, width, height};
        SDL_UpdateWindowSurfaceRects(window_, &shown, 1);
    }

    std::string Name() const override { return "window surface"; }

private:
    SDL_Window* window_;
};

// A renderer and one texture of the frame's size. The texture is static: changed parts are
// uploaded straight from the canvas, with no copy of the pixels kept on this side. Every present
// draws the whole texture, since the renderer's back buffer holds nothing from the last one.
class TextureScreen final : public WindowScreen {
public:
    explicit TextureScreen(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~TextureScreen() override {
        if (texture_) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    void Show(CairoCanvas& canvas, const PixelArea& area) override {
        const int width = canvas.WidthPixels();
        const int height = canvas.HeightPixels();
        PixelArea sent = area;
        if (!texture_ || width != textureWidth_ || height != textureHeight_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
            if (!texture_) return;
            // The frame is opaque: its pixels replace what is there.
            SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
            textureWidth_ = width;
            textureHeight_ = height;
            sent = PixelArea{0, 0, width, height};
        }
        sent.width = std::min(sent.width, width - sent.x);
        sent.height = std::min(sent.height, height - sent.y);
        if (sent.width <= 0 || sent.height <= 0) return;
        const int stride = canvas.StrideBytes();
        const uint8_t* pixels = canvas.PixelData() + static_cast<size_t>(sent.y) * stride + sent.x * 4;
        const SDL_Rect changed{sent.x, sent.y, sent.width, sent.height};
        if (SDL_UpdateTexture(texture_, &changed, pixels, stride) != 0) return;
        const SDL_Rect whole{0, 0, width, height};
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &whole);
        SDL_RenderPresent(renderer_);
    }

    void DeviceReset() override {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }

    std::string Name() const override {
        SDL_RendererInfo info;
        return SDL_GetRendererInfo(renderer_, &info) == 0 ? std::string(info.name) + " renderer" : "renderer";
    }

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};

}  // namespace

std::unique_ptr<WindowScreen> WindowScreen::Open(SDL_Window* window, std::string& error) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        PrefaultPixels(surface->pixels, static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h));
        return std::make_unique<SurfaceScreen>(window);
    }
    if (std::unique_ptr<WindowScreen> wayland = OpenWaylandScreen(window)) return wayland;
    // Elsewhere, a renderer. A present never waits for the display's refresh: a hidden window gets none, and the window's
    // thread would stop there.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        error = std::string("no window surface nor renderer: ") + SDL_GetError();
        return nullptr;
    }
    return std::make_unique<TextureScreen>(renderer);
}

}  // namespace launcher
