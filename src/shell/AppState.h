// The application state shared by the window and the background tasks.
#pragma once

#include <atomic>

#include "platform/Files.h"

namespace launcher {

// The interface language: true for English, false for Vietnamese. Changed on the window's thread
// only; read by every thread that picks a text.
extern std::atomic<bool> UiLanguage;

// Raised by the stop link or by closing the window; every worker and every file hash polls it.
extern std::atomic<bool> StopRequested;

// The launcher's own folder, which is also the install folder. Set once at start-up.
extern Path GameFolder;

}  // namespace launcher
