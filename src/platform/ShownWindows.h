// The windows a player can see on the X display and the processes that made them: how the launcher
// tells that a game it started has shown its first window.
#pragma once

#include <vector>

struct xcb_connection_t;

namespace launcher {

// A connection of its own to the X display that DISPLAY names, for one thread. It goes through
// XCB, whose errors come back with each reply: a window that vanishes between two requests is no
// error that ends the process, and nothing is shared with the launcher's own window.
class ShownWindows {
public:
    // Connects; without a display (none named, unreachable, not X) nothing is ever shown.
    ShownWindows();
    ~ShownWindows();
    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;

    bool Connected() const;

    // The process of each window shown now: mapped and viewable, not input-only, and either a
    // child of the root (no window manager, or one that does not reparent) or one that a window
    // manager lists as its client (_NET_CLIENT_LIST). A window's process is the one the X server
    // knows for a local client (the X-Resource extension), else its _NET_WM_PID; a window with
    // neither is left out. Empty once the connection has failed.
    std::vector<long> OwnerProcesses();

private:
    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    unsigned clientListAtom_ = 0;
    unsigned pidAtom_ = 0;
    bool serverKnowsPids_ = false;  // X-Resource 1.2 or later
};

}  // namespace launcher
