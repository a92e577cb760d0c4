// The application state shared by the window and the background tasks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Files.h"

namespace launcher {

// The interface language: true for English, false for Vietnamese. Changed on the window's thread
// only; read by every thread that picks a text.
extern std::atomic<bool> UiLanguage;

// Raised by the stop link or by closing the window; every worker and every file hash polls it.
extern std::atomic<bool> StopRequested;

// Progress of the running update, written by its workers and drawn by the window.
// ProgressPhase: 0 none, 1 checking, 2 verifying, 3 downloading.
extern std::atomic<int32_t> ProgressPhase;
extern std::atomic<int64_t> ProgressTotalBytes;
extern std::atomic<int64_t> ProgressDoneBytes;
extern std::atomic<int32_t> ProgressTotalCount;
extern std::atomic<int32_t> ProgressDoneCount;
extern std::atomic<bool> ProgressFromPacks;
extern std::atomic<int64_t> ProgressStartNs;  // monotonic clock, nanoseconds

// The launcher's own folder, which is also the install folder. Set once at start-up.
extern Path GameFolder;

}  // namespace launcher
