#include "platform/DisplayLoss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace launcher {

namespace {

// Process-wide: Xlib keeps one I/O error handler per process, and it carries no argument.
void (*BeforeEnd)() = nullptr;

// Xlib ends the process itself when this returns; ending here keeps the destructors of state that
// task threads may still read from running.
int DisplayLost(Display*) {
    if (BeforeEnd) BeforeEnd();
    static constexpr char Message[] = "The display is gone; the launcher ends.\n";
    (void)!::write(2, Message, sizeof Message - 1);
    ::_exit(1);
}

}  // namespace

void CatchX11DisplayLoss(void (*beforeEnd)()) {
    BeforeEnd = beforeEnd;
    XSetIOErrorHandler(DisplayLost);
}

}  // namespace launcher
