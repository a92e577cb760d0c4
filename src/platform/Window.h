// The launcher's one top-level window as the shell drives it: repaints, visibility, timers, the
// keyboard focus and the work that tasks post to it. The SDL implementation lives beside it;
// tests give the shell a window of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Canvas.h"

namespace launcher {

// What a task hands to the window's thread: the work to run there, what it reports (a name the
// window only passes on, by which tests tell posts apart), and whether it is the end of a task
// that a window whose display is lost waits for.
struct WindowPost {
    std::function<void()> work;
    std::string_view report;
    bool endsTask = false;
};

class Window {
public:
    virtual ~Window() = default;

    // Asks for the whole frame to be painted again soon; many requests give one paint.
    virtual void Invalidate() = 0;
    // Asks for the frame to be painted again soon where it changed: only inside `area` (Dips).
    // A window may paint the whole frame instead; a request for the whole frame wins.
    virtual void InvalidateArea(const Rect& area) {
        (void)area;
        Invalidate();
    }
    // Asks the window to close, as the close button does; the shell's close handling decides.
    virtual void RequestClose() = 0;
    // Ends the window, which ends its event loop.
    virtual void Destroy() = 0;
    virtual void Hide() = 0;
    virtual void Minimise() = 0;
    // Shows the window again when hidden or minimised and brings it to the front.
    virtual void RestoreAndRaise() = 0;

    // Starts or restarts timer `id` with the period in milliseconds.
    virtual void StartTimer(int id, uint32_t periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    // Hands `post` to the window's thread, which runs its work there; callable from any thread.
    // False when the window could not take it: the work is then dropped unrun, with what it
    // holds, on the calling thread. Work that arrives after the window's end is dropped unrun.
    virtual bool Post(WindowPost post) = 0;

    // Gives the keyboard focus to edit box `editId`, or to the window itself with 0.
    virtual void SetFocus(int32_t editId) = 0;

    // Whether the player has the window in front: shown, not minimised, with the keyboard focus.
    virtual bool InFront() const { return true; }
    // Asks the desktop to show that the window wants the player (the task bar's urgency hint),
    // until it comes to the front.
    virtual void RequestAttention() {}
};

}  // namespace launcher
