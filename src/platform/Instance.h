// One launcher per game folder: a lock file held for the life of the process, and a local socket
// beside it through which a later start asks the running launcher to bring its window forward.
#pragma once

#include <functional>
#include <string>

namespace launcher {

// Takes the lock `name`.lock in $XDG_RUNTIME_DIR (else in a private folder under the temporary
// folder) and, when it is free, listens on the socket `name`.sock beside it. True when this
// process is the first launcher of that name, or when no lock can be made at all (a launcher
// that cannot tell is better than none). The lock dies with the process, so a launcher that was
// killed blocks nobody; a socket it left behind is replaced.
bool ClaimInstance(const std::string& name);

// From a start that found the lock taken: asks the launcher that holds it to restore and raise
// its window, trying for a few seconds while that launcher is still starting. Passes nothing else.
void AskRunningInstanceToRaise(const std::string& name);

// Calls `raise` on a thread of its own for every request a later start sends, from now until the
// process ends. Does nothing unless ClaimInstance made the socket.
void ListenForRaiseRequests(std::function<void()> raise);

// Waits until the process `pid` has ended, at most `timeoutMs`; returns at once when there is no
// such process. The process need not be a child of this one.
void WaitForProcessExit(int pid, int timeoutMs);

}  // namespace launcher
