// Where the window's frames reach the screen: the window's own pixel surface where the video
// driver gives one (X11: a shared-memory image, nothing else held), the compositor's shared
// memory on Wayland, where SDL gives windows no such surface, else one texture of the renderer
// SDL offers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace launcher {

class CairoCanvas;
struct PixelArea;

class WindowScreen {
public:
    // The screen of `window`: its surface when it has one, shared memory on Wayland, else a
    // renderer's texture. Null with the reason when none can be had.
    static std::unique_ptr<WindowScreen> Open(SDL_Window* window, std::string& error);
    virtual ~WindowScreen() = default;

    // Shows `area` of the canvas, which holds the whole frame, in the window's top-left corner.
    virtual void Show(CairoCanvas& canvas, const PixelArea& area) = 0;
    // The renderer lost its textures with its device: the next Show sends the whole frame.
    virtual void DeviceReset() {}
    // What shows the frames, for the log: "window surface", the compositor's shared memory, or
    // the renderer's name.
    virtual std::string Name() const = 0;
};

}  // namespace launcher
