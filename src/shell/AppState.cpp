/*
 * Defines the shared state with its values at start: Vietnamese texts, no stop requested, all
 * progress at zero, no folder set.
 */
#include "shell/AppState.h"

namespace launcher {

std::atomic<bool> UiLanguage{false};
std::atomic<bool> StopRequested{false};
std::atomic<int32_t> ProgressPhase{0};
std::atomic<int64_t> ProgressTotalBytes{0};
std::atomic<int64_t> ProgressDoneBytes{0};
std::atomic<int32_t> ProgressTotalCount{0};
std::atomic<int32_t> ProgressDoneCount{0};
std::atomic<bool> ProgressFromPacks{false};
std::atomic<int64_t> ProgressStartNs{0};
Path GameFolder;

}  // namespace launcher
