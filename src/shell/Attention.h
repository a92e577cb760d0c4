// A run that ends while the player looks elsewhere calls the player back.
#pragma once

namespace launcher {

struct AppState;

// When the window is not in front (hidden, minimised or behind another window): the urgency hint
// on the window and a notification with the status line the run left, "ZE Velor" as its title.
// Nothing when it is in front.
void CallPlayerBack(AppState& app, bool failed);

}  // namespace launcher
