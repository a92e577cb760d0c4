// A notification to the player from the desktop's notification service, where it offers one.
#pragma once

#include <memory>
#include <string>

namespace launcher {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows `summary` and `body` (UTF-8); `failed` marks a run that did not succeed. Never waits.
    virtual void Notify(const std::string& summary, const std::string& body, bool failed) = 0;
};

// Notifications through org.freedesktop.Notifications on the session bus, with the launcher's
// name, the icon `icon` of the icon theme and the desktop entry `desktopEntry` (its name without
// ".desktop"). Null when no session bus is known. What is asked before the bus is connected is
// dropped.
std::unique_ptr<Notifier> OpenDesktopNotifier(const std::string& desktopEntry, const std::string& icon);

}  // namespace launcher
