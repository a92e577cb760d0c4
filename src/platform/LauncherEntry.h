// The update's progress on the launcher's icon in the desktop's dock or task manager: the
// launcher-entry signal on the session bus, which docks show on the icon of the desktop entry
// the signal names.
#pragma once

#include <memory>
#include <string>

#include "platform/Taskbar.h"

namespace launcher {

// A progress for the desktop entry `desktopFile` (such as "ze-launcher.desktop"). It connects to
// the session bus in the background and says nothing until connected. Null when no session bus
// is known; no bus is ever started for it.
std::unique_ptr<TaskbarProgress> OpenLauncherEntryProgress(const std::string& desktopFile);

}  // namespace launcher
