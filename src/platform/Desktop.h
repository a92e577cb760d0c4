// Handing web pages, folders and files to the desktop's own programs through xdg-open.
#pragma once

#include <string>

namespace launcher {

// Starts xdg-open on `argument` without a shell, from the root folder so that nothing it starts
// keeps a folder of the game busy. Its process id, or -1 when it could not be started (xdg-open is
// not installed). The caller decides which addresses may be opened.
long StartDesktopOpen(const std::string& argument);

// How the opener ended within `timeoutMs`: its exit code, which is 0 once the desktop's program
// took the argument and not 0 when none could (xdg-open gives 3 when it finds no program for it);
// 0 as well when it still runs then, as xdg-open runs as long as the browser it started on a
// desktop it does not know. The process is reaped in every case.
int AwaitDesktopOpen(long pid, int timeoutMs);

}  // namespace launcher
