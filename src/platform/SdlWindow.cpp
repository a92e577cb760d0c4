#include "platform/SdlWindow.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/AtkAccessibility.h"
#include "platform/CairoCanvas.h"
#include "platform/DisplayLoss.h"
#include "platform/DesktopScale.h"
#include "platform/Gamepad.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/WindowIcon.h"
#include "platform/WindowScreen.h"

namespace launcher {

namespace {

// Event types of our own, registered once: a task's result, a timer tick, and requests that must
// wait for the next turn of the loop.
Uint32 TaskEvent = 0;
Uint32 TimerEvent = 0;
Uint32 ControlEvent = 0;
enum : Sint32 { ControlRaise = 1, ControlClose = 2, ControlAccessibility = 3 };

// The window whose display loss is caught; there is one.
SdlWindow* LostDisplayWindow = nullptr;

bool OnDriver(std::string_view name) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && name == driver;
}

// The DPI of the window's own coordinates. On X11 they are the screen's pixels: the DPI the
// desktop asks for (ZE_DPI, Xft.dpi, GDK_SCALE, QT_SCALE_FACTOR), else the horizontal DPI the
// display reports, else 96. On Wayland they are the compositor's logical pixels, which it scales
// itself: ZE_DPI, else 96; what the X side or the monitor says is not for them.
uint32_t DisplayDpi(int display, const DesktopScaleWatch* watch = nullptr) {
    if (OnDriver("wayland")) return DesktopDpiFrom(ScaleSources{.zeDpi = GetEnvironment("ZE_DPI")});
    float horizontal = 0;
    const bool reported = SDL_GetDisplayDPI(display, nullptr, &horizontal, nullptr) == 0 &&
                          horizontal >= 24 && horizontal <= 960;
    return DesktopDpiFrom(CurrentScaleSources(reported ? static_cast<uint32_t>(std::lround(horizontal)) : 0, watch));
}

// The part of the display that windows may take: without the desktop's panels and docks. Empty
// when the display does not say.
SDL_Rect WorkAreaOf(int display) {
    SDL_Rect work{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &work) != 0) return SDL_Rect{0, 0, 0, 0};
    return work;
}

int DisplayUnderMouse() {
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    const SDL_Point point{x, y};
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display, &bounds) == 0 && SDL_PointInRect(&point, &bounds)) return display;
    }
    return 0;
}

SDL_HitTestResult CaptionHitTest(SDL_Window*, const SDL_Point* area, void* data) {
    return static_cast<SdlWindow*>(data)->IsCaptionPixel(area->x, area->y) ? SDL_HITTEST_DRAGGABLE
                                                                          : SDL_HITTEST_NORMAL;
}

Uint32 TimerTick(Uint32 interval, void* data) {
    auto* slot = static_cast<SdlWindow::TimerSlot*>(data);
    // A window thread that is busy gets one tick, not a queue of them.
    if (!slot->pending.exchange(true)) {
        SDL_Event event{};
        event.type = TimerEvent;
        event.user.code = slot->id;
        event.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(slot->generation.load()));
        if (SDL_PushEvent(&event) != 1) slot->pending = false;
    }
    return interval;
}

void PushControl(Sint32 code) {
    SDL_Event event{};
    event.type = ControlEvent;
    event.user.code = code;
    SDL_PushEvent(&event);
}

Key KeyOf(SDL_Keycode code) {
    switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_SPACE: return Key::Space;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_a: return Key::A;
    case SDLK_c: return Key::C;
    case SDLK_v: return Key::V;
    case SDLK_x: return Key::X;
    default: return Key::Other;
    }
}

// The X server went away (closed, crashed, the session ended). A running task is stopped first
// and given a few seconds to report its end, so that its unfinished downloads are removed, as
// when the window is closed.
void StopForLostX11Display() {
    if (LostDisplayWindow) LostDisplayWindow->StopForLostDisplay();
}

}  // namespace

bool DesktopDisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const auto value = GetEnvironment(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

bool StartVideo(std::string& error) {
    // The WM class the desktop matches the window and its desktop entry by, under X11 and Wayland.
    ::setenv("SDL_VIDEO_X11_WMCLASS", "VoZodevozoWindow", 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", "VoZodevozoWindow", 1);
    SDL_SetHint(SDL_HINT_APP_NAME, "ZE Velor Launcher");
    // A click on the window while another one is active both activates it and clicks.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Closing goes through the shell, which may keep the process running until the update stops.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The launcher is not a game: the screen saver keeps working while it is open.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // On X11 frames are copied into the window's own surface: no GL context or renderer behind it,
    // which keeps memory low and works on any X server. Wayland has no such surface (WindowScreen).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The window draws its own frame: no decoration library (and the toolkit it may load) on Wayland.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // Only a desktop counts as a display: without one SDL would pick its offscreen driver and the
    // launcher would run with a window nobody sees. A driver the user names is taken as named;
    // else a Wayland session is used natively, and X11 (XWayland) is where the window goes when
    // that fails (SdlWindow::Create).
    if (!GetEnvironment("SDL_VIDEODRIVER")) {
        const auto wayland = GetEnvironment("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && !wayland->empty() ? "wayland,x11" : "x11,wayland");
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return false;
    }
    // Game controllers drive the window through its keys; without them the keyboard still does.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    const Uint32 first = SDL_RegisterEvents(3);
    if (first == static_cast<Uint32>(-1)) {
        error = "no event types left";
        return false;
    }
    TaskEvent = first;
    TimerEvent = first + 1;
    ControlEvent = first + 2;
    return true;
}

uint32_t LikelyWindowDpi() {
    // What the desktop states; the display's own DPI is not known before the video starts.
    return DesktopDpiFrom(CurrentScaleSources(0));
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
}

std::unique_ptr<SdlWindow> SdlWindow::Create(WindowEvents& events, std::string& error) {
    const bool chosen = GetEnvironment("SDL_VIDEODRIVER").has_value();
    const auto wayland = GetEnvironment("WAYLAND_DISPLAY");
    const bool waylandSession = wayland && !wayland->empty();
    std::unique_ptr<SdlWindow> self = CreateOnDriver(events, error);
    std::string how = OnDriver("wayland") ? "on Wayland"
                      : OnDriver("x11")   ? (waylandSession && !chosen ? "on X11 through XWayland, the Wayland display "
                                                                         "not answering"
                                                                       : "on X11")
                                          : "on SDL's driver " + std::string(SDL_GetCurrentVideoDriver());
    // A Wayland session whose native window fails (SDL 2.26 needs EGL for every Wayland window)
    // still has its X server.
    if (!self && OnDriver("wayland") && !chosen && GetEnvironment("DISPLAY")) {
        const std::string failure = error;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = failure + "; X11: " + SDL_GetError();
            return nullptr;
        }
        self = CreateOnDriver(events, error);
        how = "on X11 through XWayland, the Wayland window having failed (" + failure + ")";
    }
    if (!self) return nullptr;
    if (OnDriver("x11")) CatchX11DisplayLoss(StopForLostX11Display);
    // The one line the launcher writes of itself: where its window went, for reports of trouble.
    std::fprintf(stderr, "ze-launcher: the window is %s, shown through the %s, at %u DPI\n", how.c_str(),
                 self->screen_->Name().c_str(), self->dpi_);
    return self;
}

std::unique_ptr<SdlWindow> SdlWindow::CreateOnDriver(WindowEvents& events, std::string& error) {
    std::unique_ptr<SdlWindow> self(new SdlWindow(events));
    const int display = DisplayUnderMouse();
    const SDL_Rect work = WorkAreaOf(display);
    self->pointDpi_ = DpiFittingArea(DisplayDpi(display), work.w, work.h);
    const int width = DipsToPixels(CanvasWidthDips, self->pointDpi_);
    const int height = DipsToPixels(CanvasHeightDips, self->pointDpi_);
    const int x = PlaceInside(work.x + (work.w - width) / 2, width, work.x, work.w);
    const int y = PlaceInside(work.y + (work.h - height) / 2, height, work.y, work.h);
    // High DPI: where the compositor scales windows (Wayland), the window's pixels are its own
    // size times the output's scale, and the frames are drawn at that many pixels.
    self->window_ = SDL_CreateWindow("ZE Velor Launcher", x, y, width, height,
                                     SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!self->window_) {
        error = SDL_GetError();
        return nullptr;
    }
    // Without a screen there is nothing to show the frames on.
    self->screen_ = WindowScreen::Open(self->window_, error);
    if (!self->screen_) return nullptr;
    self->dpi_ = self->PixelDpi();
    SetWindowIcons(self->window_);
    SDL_SetWindowHitTest(self->window_, CaptionHitTest, self.get());
    // SDL starts with text input on; the edit boxes turn it on while they have the focus.
    SDL_StopTextInput();
    self->arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    self->hand_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    self->text_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    // The desktop's scale is followed as its settings change it, not only when the window is
    // moved or comes back to the front.
    self->scaleWatch_ = std::make_unique<DesktopScaleWatch>(self->window_);
    for (size_t id = 0; id < self->timers_.size(); ++id) {
        self->timers_[id].window = self.get();
        self->timers_[id].id = static_cast<int>(id);
    }
    LostDisplayWindow = self.get();
    return self;
}

void SdlWindow::StopForLostDisplay() {
    if (!events_.OnDisplayLost()) return;
    const int64_t deadline = MonotonicMilliseconds() + 10000;
    bool ended = false;
    while (!ended && MonotonicMilliseconds() < deadline) {
        SDL_Event event;
        // Only the queue is read: pumping events would need the display.
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, TaskEvent, TaskEvent) == 1) {
            const std::unique_ptr<WindowPost> post(static_cast<WindowPost*>(event.user.data1));
            ended = ended || post->endsTask;
        }
        if (!ended) ::usleep(20 * 1000);
    }
}

uint32_t SdlWindow::PixelDpi() const {
    int points = 0;
    int pixels = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &points, &height);
    SDL_GetWindowSizeInPixels(window_, &pixels, &height);
    if (points <= 0 || pixels <= points) return pointDpi_;
    return static_cast<uint32_t>(std::lround(static_cast<double>(pointDpi_) * pixels / points));
}

PointF SdlWindow::ToDips(int x, int y) const {
    const float scale = 96.0f / static_cast<float>(pointDpi_);
    return PointF{static_cast<float>(x) * scale, static_cast<float>(y) * scale};
}

bool SdlWindow::IsCaptionPixel(int x, int y) { return events_.IsCaption(ToDips(x, y)); }

SdlWindow::~SdlWindow() {
    if (accessibility_) accessibility_->Stop();
    for (TimerSlot& slot : timers_) {
        if (slot.timerId) SDL_RemoveTimer(slot.timerId);
    }
    for (SDL_Cursor* cursor : {arrow_, hand_, text_}) {
        if (cursor) SDL_FreeCursor(cursor);
    }
    scaleWatch_.reset();
    screen_.reset();
    if (window_) SDL_DestroyWindow(window_);
}

void SdlWindow::Show(std::unique_ptr<CairoCanvas> painted) {
    SDL_ShowWindow(window_);
    // The first frame is shown now, before start-up goes on to start the tasks, so that a
    // download starting at once does not hold back what the player sees first.
    if (painted && painted->Dpi() == dpi_ && !(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) {
        canvas_ = std::move(painted);
        dirty_ = false;
        damaged_.reset();
        Present(PixelArea{0, 0, canvas_->WidthPixels(), canvas_->HeightPixels()});
    } else {
        Paint();
    }
    // Once the first frame is up, a screen reader that listens (now or later) gets the window.
    accessibility_ = &AccessibilityBridge::Start(
        [] { PushControl(ControlAccessibility); },
        [this](AccessibleRequest request) {
            Post(WindowPost{[this, request] { events_.OnAccessibleRequest(request); }, "accessible request"});
        });
}

void SdlWindow::Run() {
    running_ = true;
    SDL_Event event;
    while (running_) {
        if (dirty_ || damaged_) Paint();
        if (!SDL_WaitEvent(&event)) break;
        Dispatch(event);
        // Everything that is already queued is handled before the next paint, so many requests
        // to repaint give one frame.
        while (running_ && SDL_PollEvent(&event)) Dispatch(event);
    }
    // Work that arrives after the end is dropped unrun.
    while (SDL_PollEvent(&event)) {
        if (event.type == TaskEvent) delete static_cast<WindowPost*>(event.user.data1);
    }
}

void SdlWindow::Dispatch(const SDL_Event& event) {
    if (event.type == TaskEvent) {
        const std::unique_ptr<WindowPost> post(static_cast<WindowPost*>(event.user.data1));
        post->work();
        return;
    }
    if (event.type == TimerEvent) {
        const int id = event.user.code;
        if (id <= 0 || id >= static_cast<int>(timers_.size())) return;
        TimerSlot& slot = timers_[static_cast<size_t>(id)];
        slot.pending = false;
        const auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.user.data1));
        if (slot.timerId && generation == slot.generation) events_.OnTimer(id);
        return;
    }
    if (event.type == ControlEvent) {
        if (event.user.code == ControlRaise) RestoreAndRaise();
        if (event.user.code == ControlClose) events_.OnCloseRequested();
        if (event.user.code == ControlAccessibility) TellAccessibility();
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // SIGINT or SIGTERM: the same as the close button.
        events_.OnCloseRequested();
        break;
    case SDL_WINDOWEVENT:
        DispatchWindowEvent(event);
        break;
    case SDL_SYSWMEVENT:
        if (scaleWatch_ && scaleWatch_->IsChange(event)) FollowDisplayDpi();
        break;
    case SDL_MOUSEMOTION:
        mouse_ = ToDips(event.motion.x, event.motion.y);
        events_.OnMouseMove(mouse_);
        UpdateCursor();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT) break;
        {
            const SDL_Keymod mods = SDL_GetModState();
            events_.OnLeftButtonDown(ToDips(event.button.x, event.button.y),
                                     KeyModifiers{(mods & KMOD_SHIFT) != 0, (mods & KMOD_CTRL) != 0},
                                     event.button.clicks >= 2 ? 2 : 1);
        }
        // Moves and the release keep coming while the button is held outside the window.
        SDL_CaptureMouse(SDL_TRUE);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) break;
        SDL_CaptureMouse(SDL_FALSE);
        events_.OnLeftButtonUp(ToDips(event.button.x, event.button.y));
        UpdateCursor();
        break;
    case SDL_MOUSEWHEEL: {
        float notches = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        events_.OnMouseWheel(ToDips(event.wheel.mouseX, event.wheel.mouseY), notches * 120);
        break;
    }
    case SDL_KEYDOWN:
        DispatchKey(event);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // Kept open for the life of the process; SDL closes it when the controller goes.
        SDL_GameControllerOpen(event.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (const std::optional<Key> key = KeyOfControllerButton(event.cbutton.button)) {
            events_.OnKeyDown(*key, KeyModifiers{});
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (const std::optional<Key> key = stick_.Move(event.caxis.axis, event.caxis.value)) {
            events_.OnKeyDown(*key, KeyModifiers{});
        }
        break;
    case SDL_TEXTINPUT:
        events_.OnTextInput(event.text.text);
        break;
    case SDL_TEXTEDITING:
        events_.OnTextEditing(event.edit.text);
        break;
    case SDL_RENDER_DEVICE_RESET:
        screen_->DeviceReset();
        dirty_ = true;
        break;
    default:
        break;
    }
}

void SdlWindow::DispatchWindowEvent(const SDL_Event& event) {
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        events_.OnCloseRequested();
        break;
    case SDL_WINDOWEVENT_LEAVE:
        mouse_ = PointF{-1, -1};
        events_.OnMouseLeave();
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // A Wayland window that entered an output of another scale has as many more pixels.
        FollowPixelScale();
        dirty_ = true;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        dirty_ = true;
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
    // The desktop's scale is changed in its settings; the launcher looks again when it comes back.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        FollowDisplayDpi();
        TellAccessibility();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        TellAccessibility();
        break;
    default:
        break;
    }
}

void SdlWindow::DispatchKey(const SDL_Event& event) {
    const Key key = KeyOf(event.key.keysym.sym);
    if (key == Key::Other) return;
    const Uint16 mods = event.key.keysym.mod;
    events_.OnKeyDown(key, KeyModifiers{(mods & KMOD_SHIFT) != 0, (mods & KMOD_CTRL) != 0});
}

void SdlWindow::FollowDisplayDpi() {
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) return;
    const SDL_Rect work = WorkAreaOf(display);
    const uint32_t pointDpi = DpiFittingArea(DisplayDpi(display, scaleWatch_.get()), work.w, work.h);
    if (pointDpi != pointDpi_) {
        pointDpi_ = pointDpi;
        // The window keeps its top-left corner and takes the size of 1000 × 620 Dips at the new
        // DPI, moved in where that would reach past the work area.
        const int width = DipsToPixels(CanvasWidthDips, pointDpi_);
        const int height = DipsToPixels(CanvasHeightDips, pointDpi_);
        SDL_SetWindowSize(window_, width, height);
        if (work.w > 0 && work.h > 0) {
            int x = 0;
            int y = 0;
            SDL_GetWindowPosition(window_, &x, &y);
            SDL_SetWindowPosition(window_, PlaceInside(x, width, work.x, work.w), PlaceInside(y, height, work.y, work.h));
        }
    }
    FollowPixelScale();
}

void SdlWindow::FollowPixelScale() {
    const uint32_t dpi = PixelDpi();
    if (dpi == dpi_) return;
    dpi_ = dpi;
    canvas_.reset();
    events_.OnDpiChanged(dpi);
    if (SDL_IsTextInputActive()) PlaceTextInput(focusedEdit_);
    dirty_ = true;
}

void SdlWindow::Paint() {
    // Only a canvas that holds the frame on the screen can be painted over in part.
    const bool whole = dirty_ || !damaged_ || !canvas_ || canvas_->Dpi() != dpi_;
    const std::optional<Rect> damaged = damaged_;
    dirty_ = false;
    damaged_.reset();
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // A hidden or minimised window is painted when it comes back.
    if (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) {
        dirty_ = true;
        return;
    }
    if (!canvas_ || canvas_->Dpi() != dpi_) canvas_ = CairoCanvas::ForClientArea(dpi_);
    PixelArea area{0, 0, canvas_->WidthPixels(), canvas_->HeightPixels()};
    if (whole) {
        events_.Paint(*canvas_);
    } else {
        area = canvas_->PixelsCovering(*damaged);
        canvas_->BeginDamage(area);
        events_.Paint(*canvas_);
        canvas_->EndDamage();
    }
    Present(area);
    TellAccessibility();
}

void SdlWindow::TellAccessibility() {
    if (!accessibility_ || !accessibility_->Live()) return;
    AccessibleWindow place;
    SDL_GetWindowPosition(window_, &place.x, &place.y);
    place.pixelsPerDip = static_cast<float>(dpi_) / 96.0f;
    place.active = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    accessibility_->Update(events_.AccessibleObjects(), place);
}

void SdlWindow::Present(const PixelArea& area) {
    screen_->Show(*canvas_, area);
    if (paintObserver_) paintObserver_();
    // What the new frame registers may change the cursor under a mouse that did not move.
    UpdateCursor();
}

void SdlWindow::UpdateCursor() {
    const CursorShape shape = events_.CursorAt(mouse_);
    SDL_Cursor* wanted = shape == CursorShape::Text ? text_ : shape == CursorShape::Hand ? hand_ : arrow_;
    if (wanted && wanted != shown_) {
        SDL_SetCursor(wanted);
        shown_ = wanted;
    }
}

void SdlWindow::PlaceTextInput(int32_t editId) {
    const Rect box = events_.TextInputArea(editId);
    if (box.Width() <= 0 || box.Height() <= 0) return;
    // The input method shows its candidates just below the edit box.
    SDL_Rect area{DipsToPixels(box.left, pointDpi_), DipsToPixels(box.top, pointDpi_),
                  DipsToPixels(box.Width(), pointDpi_), DipsToPixels(box.Height(), pointDpi_)};
    SDL_SetTextInputRect(&area);
}

void SdlWindow::Invalidate() { dirty_ = true; }

void SdlWindow::InvalidateArea(const Rect& area) {
    if (!damaged_) {
        damaged_ = area;
        return;
    }
    damaged_->left = std::min(damaged_->left, area.left);
    damaged_->top = std::min(damaged_->top, area.top);
    damaged_->right = std::max(damaged_->right, area.right);
    damaged_->bottom = std::max(damaged_->bottom, area.bottom);
}

void SdlWindow::RequestClose() { PushControl(ControlClose); }

void SdlWindow::Destroy() {
    running_ = false;
    SDL_HideWindow(window_);
}

void SdlWindow::Hide() { SDL_HideWindow(window_); }

void SdlWindow::Minimise() { SDL_MinimizeWindow(window_); }

void SdlWindow::RestoreAndRaise() {
    if (!running_) return;
    SDL_ShowWindow(window_);
    SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
    // Without a window manager the raise alone leaves the keyboard where it was.
    SDL_SetWindowInputFocus(window_);
    dirty_ = true;
}

void SdlWindow::StartTimer(int id, uint32_t periodMs) {
    if (id <= 0 || id >= static_cast<int>(timers_.size())) return;
    StopTimer(id);
    TimerSlot& slot = timers_[static_cast<size_t>(id)];
    slot.generation.fetch_add(1);
    slot.pending = false;
    slot.timerId = SDL_AddTimer(periodMs, TimerTick, &slot);
}

void SdlWindow::StopTimer(int id) {
    if (id <= 0 || id >= static_cast<int>(timers_.size())) return;
    TimerSlot& slot = timers_[static_cast<size_t>(id)];
    if (slot.timerId) SDL_RemoveTimer(slot.timerId);
    slot.timerId = 0;
}

bool SdlWindow::Post(WindowPost post) {
    // The event carries the post on the heap; the window's thread frees it once run or dropped.
    auto carried = std::make_unique<WindowPost>(std::move(post));
    SDL_Event event{};
    event.type = TaskEvent;
    event.user.data1 = carried.get();
    if (SDL_PushEvent(&event) != 1) return false;
    carried.release();
    return true;
}

void SdlWindow::PostRaise() { PushControl(ControlRaise); }

bool SdlWindow::InFront() const {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    return !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) && (flags & SDL_WINDOW_INPUT_FOCUS);
}

void SdlWindow::RequestAttention() { SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED); }

void SdlWindow::SetFocus(int32_t editId) {
    focusedEdit_ = editId;
    if (editId == 0) {
        SDL_StopTextInput();
        return;
    }
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    PlaceTextInput(editId);
}

}  // namespace launcher
