// The launcher's window over SDL2: a borderless window whose frames Cairo paints and SDL shows,
// its event loop, and the timers, the work tasks post and the raise requests that reach the
// window's thread as SDL events. Input is reported in Dips to the WindowEvents the window is made with.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Canvas.h"
#include "platform/DesktopScale.h"
#include "platform/Gamepad.h"
#include "platform/Window.h"
#include "platform/WindowEvents.h"
#include "platform/WindowScreen.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace launcher {

class AccessibilityBridge;
class CairoCanvas;
struct PixelArea;

// Starts SDL's video; false with SDL's reason when there is no display to show a window on.
// Under a Wayland session the window is native, else on X11.
bool StartVideo(std::string& error);

// Whether the environment names a desktop display (DISPLAY or WAYLAND_DISPLAY).
bool DesktopDisplayNamed();

// Shows an error box without owner where one can be shown; silent otherwise.
void ShowErrorBox(const std::string& caption, const std::string& text);

// The DPI a window made now would most likely have, known before the display is opened: ZE_DPI
// or the desktop's scale when it states one, else 96.
uint32_t LikelyWindowDpi();

class SdlWindow final : public Window {
public:
    // Creates the window hidden, 1000 × 620 Dips at the DPI of the display under the mouse (or
    // ZE_DPI), centred in that display's usable area, reporting to `events`, which outlives it;
    // a Wayland window that cannot be made falls back to X11 where there is one. Says on standard
    // error where the window went. Null with the reason on failure.
    static std::unique_ptr<SdlWindow> Create(WindowEvents& events, std::string& error);
    // The DPI the frames are drawn at, in the window's pixels: it follows the display it is on,
    // and on Wayland the output's scale as well.
    uint32_t Dpi() const { return dpi_; }
    ~SdlWindow() override;

    // Shows the window and its first frame before returning: `painted` when the caller painted
    // the frame on it ahead and it has the window's DPI, else a frame painted now.
    void Show(std::unique_ptr<CairoCanvas> painted = nullptr);
    // Handles events until Destroy.
    void Run();

    void Invalidate() override;
    // Paints only the whole pixels that `area` touches, over the last frame, and shows only those.
    void InvalidateArea(const Rect& area) override;
    void RequestClose() override;
    void Destroy() override;
    void Hide() override;
    void Minimise() override;
    void RestoreAndRaise() override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;
    bool Post(WindowPost post) override;
    void SetFocus(int32_t editId) override;
    bool InFront() const override;
    void RequestAttention() override;

    // Asks for RestoreAndRaise on the window's thread; callable from any thread.
    void PostRaise();

    // Called on the window's thread after every frame that reached the screen.
    void SetPaintObserver(std::function<void()> observer) { paintObserver_ = std::move(observer); }

    // Whether a press at this point of the window (its own coordinates) drags it.
    bool IsCaptionPixel(int x, int y);
    // Stops what must stop before a lost display ends the process, waiting for it a few seconds.
    void StopForLostDisplay();

    // One slot per timer id, kept for the window's life because SDL's timer thread may still be
    // in a callback when the timer is removed.
    struct TimerSlot {
        SdlWindow* window = nullptr;
        int id = 0;
        int timerId = 0;                  // SDL's id, 0 when stopped
        std::atomic<uint32_t> generation{0};  // events of an earlier start are dropped
        std::atomic<bool> pending{false};  // one event in the queue at a time
    };

private:
    explicit SdlWindow(WindowEvents& events) : events_(events) {}
    static std::unique_ptr<SdlWindow> CreateOnDriver(WindowEvents& events, std::string& error);
    // The drawing DPI: the window's own at its pixels per point.
    uint32_t PixelDpi() const;
    // From the window's own coordinates (pixels on X11, logical pixels on Wayland).
    PointF ToDips(int x, int y) const;
    void Dispatch(const SDL_Event& event);
    void DispatchWindowEvent(const SDL_Event& event);
    void DispatchKey(const SDL_Event& event);
    void Paint();
    // Shows `area` of the canvas in the window.
    void Present(const PixelArea& area);
    void UpdateCursor();
    void FollowDisplayDpi();
    void FollowPixelScale();
    void PlaceTextInput(int32_t editId);
    // Hands the last frame's objects to the accessibility bridge while a screen reader listens.
    void TellAccessibility();

    WindowEvents& events_;
    SDL_Window* window_ = nullptr;
    uint32_t pointDpi_ = 96;  // of the window's own coordinates, in which it is sized and input comes
    uint32_t dpi_ = 96;       // of its pixels, at which the frames are drawn
    std::unique_ptr<WindowScreen> screen_;
    PointF mouse_{-1, -1};   // the last mouse position in Dips; negative once it left
    int32_t focusedEdit_ = 0;  // the edit box with the keyboard focus, 0 for none
    std::unique_ptr<CairoCanvas> canvas_;
    bool running_ = false;
    bool dirty_ = true;                // the whole frame is to be painted
    std::unique_ptr<DesktopScaleWatch> scaleWatch_;  // X resource changes reach the loop through it
    std::optional<Rect> damaged_;      // else only this part of it, in Dips
    SDL_Cursor* arrow_ = nullptr;
    SDL_Cursor* hand_ = nullptr;
    SDL_Cursor* text_ = nullptr;
    SDL_Cursor* shown_ = nullptr;
    std::array<TimerSlot, 3> timers_;
    std::function<void()> paintObserver_;
    StickKeys stick_;
    AccessibilityBridge* accessibility_ = nullptr;
};

}  // namespace launcher
