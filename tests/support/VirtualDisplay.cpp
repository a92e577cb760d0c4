/*
 * Runs Xvfb and xdotool as child processes to give a test its own display and look for windows on
 * it. The display number comes back through a pipe whose write end is the child's descriptor 3. A
 * failed start gives an empty VirtualDisplay, which StopVirtualDisplay accepts too.
 */
#include "support/VirtualDisplay.h"

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "support/TempFolder.h"

namespace launcher::test {

VirtualDisplay StartVirtualDisplay(const std::string& screen) {
    VirtualDisplay display;
    int fds[2];
    if (::pipe(fds) != 0) return display;
    // Xvfb picks a free display number and writes it on descriptor 3.
    try {
        display.server = std::make_unique<ChildProcess>(
            "Xvfb",
            std::vector<std::string>{"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-dpi",
                                     "96", "-noreset"},
            "/dev/null", ChildOptions{.descriptor3 = fds[1]});
    } catch (const std::exception&) {
    }
    ::close(fds[1]);
    // Reading ends at the newline or at end of file. The second needs our own write end closed
    // first, or a server that died early would leave this loop waiting.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return {};
    display.name = ":" + number;
    return display;
}

void StopVirtualDisplay(VirtualDisplay& display) {
    if (display.server) {
        display.server->Signal(SIGTERM);
        display.server->Wait();
    }
    display = {};
}

bool WindowShown(const std::string& display, const std::string& title) {
    TempFolder scratch;
    const Path output = scratch / "found";
    try {
        // The anchors make the pattern cover the whole title, not a part of it.
        ChildProcess search("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, output,
                            ChildOptions{.environment = {"DISPLAY=" + display}});
        // xdotool exits with 1 when it found nothing.
        return search.Wait() == 0 && !ReadFile(output).empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace launcher::test
