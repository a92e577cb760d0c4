// The terminal a command-line program runs in: whether output goes to one, and Ctrl-C.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace launcher {

// True when standard output is a terminal.
bool StdoutIsTerminal();

// The terminal's width in columns; 80 when unknown.
int TerminalColumns();

// The first SIGINT or SIGTERM raises `flag`; a second one ends the process at once with 130.
void RaiseOnInterrupt(std::atomic<bool>* flag);

// How long a program may take to end by itself once its stop flag was raised, and how it ends
// when it has not: for a Ctrl-C that must be answered in time whatever the program waits for.
struct StopDeadline {
    const std::atomic<bool>* flag = nullptr;  // the stop flag watched
    int graceMs = 0;                          // how long the program has once it was raised
    std::function<void()> stopping;           // called at once when it is raised
    std::function<std::string()> lastLine;    // printed on a line of its own at the deadline
    int status = 130;                         // the exit status then
};

// Watches the flag on a thread of its own for the life of the process. Unless the program has
// called ClaimOwnEnd by the deadline, the process prints the last line and ends at once, leaving
// its files as a killed process does.
void WatchStopDeadline(StopDeadline deadline);

// Claims the end for the program itself: the deadline then leaves it alone. When the deadline
// claimed it first, this never returns, as the process is ending.
void ClaimOwnEnd();

}  // namespace launcher
