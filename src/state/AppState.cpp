/*
 * Resets the state by assigning a fresh AppState around two saved fields, then the globals.
 */
#include "state/AppState.h"

#include <utility>

namespace launcher {

void ResetApplicationState(AppState& state) {
    Picture background = std::move(state.background);
    const int32_t runningTasks = state.runningTasks;
    state = AppState{};
    state.background = std::move(background);
    // Each detached task subtracts one at its end; from a zeroed count that would go negative.
    state.runningTasks = runningTasks;
    GameFolder.clear();
    InterfaceLanguage = UiLanguage::Vietnamese;
    StopRequested = false;
    ProgressReset();
}

}  // namespace launcher
