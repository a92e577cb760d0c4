// The terminal a command-line program runs in: whether output goes to one, and Ctrl-C.
#pragma once

#include <atomic>

namespace launcher {

// True when standard output is a terminal.
bool StdoutIsTerminal();

// The terminal's width in columns; 80 when unknown.
int TerminalColumns();

// The first SIGINT or SIGTERM raises `flag`; a second one ends the process at once with 130.
void RaiseOnInterrupt(std::atomic<bool>* flag);

}  // namespace launcher
