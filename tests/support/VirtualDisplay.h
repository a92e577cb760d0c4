// A virtual X server of a test's own (Xvfb on a display number it picks itself, so that tests
// running at once never share one), and what a test asks of the windows on it.
#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace launcher::test {

struct VirtualDisplay {
    std::unique_ptr<ChildProcess> server;
    std::string name;  // ":N"; empty when Xvfb could not start
};

// Starts Xvfb on a free display number, at 96 DPI, its screen `screen` (WIDTHxHEIGHTxDEPTH).
VirtualDisplay StartVirtualDisplay(const std::string& screen = "1280x800x24");
void StopVirtualDisplay(VirtualDisplay& display);

// True when a window named `title` is mapped (viewable) on `display`, by xdotool.
bool WindowShown(const std::string& display, const std::string& title);

}  // namespace launcher::test
