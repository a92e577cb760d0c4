/*
 * Asks for attention on the window first, then sends the notification if there is a notifier;
 * without a window it does neither.
 */
#include "shell/Attention.h"

#include "platform/Notifier.h"
#include "platform/Window.h"
#include "screen/ActionBar.h"
#include "state/AppState.h"

namespace launcher {

void CallPlayerBack(AppState& app, bool failed) {
    if (!app.window || app.window->InFront()) return;
    app.window->RequestAttention();
    if (app.notifier) app.notifier->Notify("ZE Velor", ToUtf8(StatusText(app)), failed);
}

}  // namespace launcher
