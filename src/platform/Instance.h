// One updater per game folder: a lock file in the folder held for the life of the process, and a
// local socket through which a later start asks the running launcher to bring its window forward.
#pragma once

#include <functional>
#include <string>

#include "platform/Files.h"

namespace launcher {

// What a start learns from the folder's lock.
enum class InstanceClaim {
    First,       // this process holds the lock: it is the folder's launcher
    Running,     // another launcher holds it
    Unlockable,  // no private place could hold the lock
};

// Who claims a game folder: a launcher window, which a later start can raise, or an updater
// without a window (ze-update).
enum class InstanceRole { Window, Updater };

// Takes the lock `name`.lock in `stateFolder`, the game folder's own, made with mode 0700 when
// missing: the same file whoever starts and with whatever environment, so that windows and
// updaters of one folder all meet there. The folder must be a real folder of this user, and write
// permission for anybody else is taken away from it. Another user's folder or lock file, a file or
// a link in the way give Unlockable, never a second launcher. A window whose claim is First then
// listens on the socket `name`.sock in $XDG_RUNTIME_DIR when that is a real folder (not a link) of
// this user with no permission bits for anybody else, else beside the lock. The lock dies with the
// process, so a launcher that was killed blocks nobody; a socket it left behind is replaced.
InstanceClaim ClaimInstance(const std::string& name, const Path& stateFolder,
                            InstanceRole role = InstanceRole::Window);

// What the launcher holding the lock answers a later start.
enum class RaiseAnswer {
    Raised,    // its window comes forward (also when it answered nothing, as older ones do)
    Closing,   // its window is closed and it ends as soon as its work has stopped
    NoWindow,  // nothing listens: an updater without a window holds the folder
};

// From a start that found the lock taken: asks the launcher that holds it, through its socket in
// the runtime folder or the state folder, to restore and raise its window, trying for a few
// seconds while that launcher is still starting. Passes nothing else.
RaiseAnswer AskRunningInstanceToRaise(const std::string& name);

// Calls `raise` on a thread of its own for every request a later start sends, from now until the
// process ends; `raise` gives false when the launcher is closing, which the later start is told.
// Does nothing unless ClaimInstance made the socket.
void ListenForRaiseRequests(std::function<bool()> raise);

// ClaimInstance again and again, for at most `timeoutMs`, while another launcher holds the lock:
// for a start that was told the holder is closing.
InstanceClaim AwaitInstance(const std::string& name, const Path& stateFolder, int timeoutMs);

// Waits until the process `pid` has ended, at most `timeoutMs`; returns at once when there is no
// such process. The process need not be a child of this one.
void WaitForProcessExit(int pid, int timeoutMs);

}  // namespace launcher
