// The window's objects for screen readers, through the desktop's accessibility stack: ATK objects
// built from the frame's tree, which the ATK bridge publishes on the AT-SPI bus.
//
// Nothing is loaded while no assistive technology listens: a filter on a session bus connection
// hears the accessibility bus appear and its "enabled" flags (org.a11y.Status) change, which a
// screen reader sets; only then a thread loads ATK and its bridge (dlopen) and starts publishing.
// Every ATK call runs on that thread; the window hands it plain trees and gets requests back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/Accessible.h"

namespace launcher {

// Where the window is, for the objects' places on the screen, and whether it is the active one.
struct AccessibleWindow {
    int x = 0;               // the window's top-left corner on the screen, in pixels
    int y = 0;
    float pixelsPerDip = 1;
    bool active = false;     // it has the keyboard
};

class AccessibilityBridge {
public:
    // Starts watching, once per process (a first look on a short-lived thread), and gives the one
    // bridge. `live` is called on the bridge's thread when a screen reader starts listening: the
    // window then sends its tree.
    // `request` is called on the bridge's thread for what a screen reader asks.
    static AccessibilityBridge& Start(std::function<void()> live, std::function<void(AccessibleRequest)> request);

    // True once the objects are published; until then Update costs nothing and does nothing.
    bool Live() const { return live_.load(std::memory_order_acquire); }
    // Hands the window's tree to the bridge's thread, which updates the objects that changed and
    // tells the screen reader. Many calls before it gets to them give one update.
    void Update(AccessibleTree tree, const AccessibleWindow& window);
    // No more requests reach the window (it is going away).
    void Stop();

    // For the bridge's thread.
    struct Pending {
        AccessibleTree tree;
        AccessibleWindow window;
    };
    std::optional<Pending> TakePending();
    void Ask(const AccessibleRequest& request);
    void SetLive();
    void CallLive();

private:
    AccessibilityBridge() = default;
    std::atomic<bool> live_{false};
    std::mutex mutex_;
    std::optional<Pending> pending_;
    bool scheduled_ = false;
    std::function<void()> onLive_;
    std::function<void(AccessibleRequest)> onRequest_;
};

}  // namespace launcher
