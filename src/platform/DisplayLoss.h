// The end of the process when its X server goes away, which Xlib does not survive.
#pragma once

namespace launcher {

// From now on, a lost X connection calls `beforeEnd` on the thread that noticed it, then prints
// a short English line on standard error and ends the process with code 1.
void CatchX11DisplayLoss(void (*beforeEnd)());

}  // namespace launcher
