// What the launcher's window reports to the program above it, and asks of it: input in Dips,
// timers, painting, the cursor and caption of a point, the input method's place,
// a lost display and DPI changes. The shell implements it; the window knows nothing above itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Accessible.h"
#include "platform/Canvas.h"

namespace launcher {

// The keys the launcher reacts to; the window maps its own key codes onto them.
enum class Key {
    Other,
    Enter,      // either Enter key
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    Left,
    Right,
    Up,
    Down,
    Space,
    Start,      // a game controller's Start button
    Home,
    End,
    PageUp,
    PageDown,
    A,          // the letter keys of the clipboard and select-all shortcuts
    C,
    V,
    X,
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
};

enum class CursorShape { Arrow, Hand, Text };

class WindowEvents {
public:
    virtual ~WindowEvents() = default;

    virtual void OnMouseMove(PointF point) = 0;
    virtual void OnMouseLeave() = 0;
    // `clicks` is 2 for the second press of a double click.
    virtual void OnLeftButtonDown(PointF point, KeyModifiers modifiers, int clicks) = 0;
    virtual void OnLeftButtonUp(PointF point) = 0;
    // `delta` in 120ths of a notch, positive away from the user.
    virtual void OnMouseWheel(PointF point, float delta) = 0;
    virtual void OnKeyDown(Key key, KeyModifiers modifiers) = 0;
    // Text typed or committed by an input method, and the text it is composing (UTF-8).
    virtual void OnTextInput(std::string_view text) = 0;
    virtual void OnTextEditing(std::string_view text) = 0;
    // The close button, the desktop or a signal asks the window to close.
    virtual void OnCloseRequested() = 0;
    virtual void OnTimer(int id) = 0;
    // The window moved to a display of another DPI and has resized itself already.
    virtual void OnDpiChanged(uint32_t dpi) = 0;
    // The display is gone. True when a task was asked to stop and the window should wait a few
    // seconds for a post that ends a task (WindowPost::endsTask), so that the task can clean up.
    virtual bool OnDisplayLost() = 0;

    // Paints the whole frame.
    virtual void Paint(Canvas& canvas) = 0;
    // True where a press drags the window.
    virtual bool IsCaption(PointF point) = 0;
    // The cursor over `point`; the mouse is outside the window when a coordinate is negative.
    virtual CursorShape CursorAt(PointF point) = 0;
    // Where the text of edit box `editId` is, in Dips, for the input method's candidates; empty
    // when there is no such box.
    virtual Rect TextInputArea(int32_t editId) = 0;

    // What a screen reader is told of the frame last painted; asked only while one listens.
    virtual AccessibleTree AccessibleObjects() { return {}; }
    // A screen reader asks to press, focus or set one of those objects.
    virtual void OnAccessibleRequest(const AccessibleRequest& request) { (void)request; }
};

}  // namespace launcher
