#include "shell/AppState.h"

namespace launcher {

std::atomic<bool> UiLanguage{false};
std::atomic<bool> StopRequested{false};
Path GameFolder;

}  // namespace launcher
