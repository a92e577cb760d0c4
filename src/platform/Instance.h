// One updater per game folder: a lock file in the folder, held by an object, and a local socket
// through which a later start asks the running launcher to bring its window forward.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/Files.h"

namespace launcher {

// What a start learns from the folder's lock.
enum class InstanceClaim {
    First,       // this process holds the lock: it is the folder's launcher
    Running,     // another launcher holds it
    Unlockable,  // no private place could hold the lock
};

// What the launcher holding the lock answers a later start.
enum class RaiseAnswer {
    Raised,    // its window comes forward (also when it answered nothing, as older ones do)
    Closing,   // its window is closed and it ends as soon as its work has stopped
    NoWindow,  // nothing listens: an updater without a window holds the folder
};

// The claim of a game folder by a launcher window or an updater (ze-update): takes the lock
// `name`.lock in `stateFolder`, the game folder's own, made with mode 0700 when missing, and holds
// it while the object lives. It is the same file whoever starts and with whatever environment, so
// that windows and updaters of one folder all meet there. The folder must be a real folder of this
// user, and write permission for anybody else is taken away from it. Another user's folder or lock
// file, a file or a link in the way give Unlockable, never a second launcher. The lock dies with
// the process too, so a launcher that was killed blocks nobody, and no started program keeps it.
class InstanceLock {
public:
    InstanceLock(std::string name, Path stateFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    InstanceClaim Claim() const { return claim_; }

    // Takes the lock again and again, for at most `timeoutMs`, while another launcher holds it:
    // for a start that was told the holder is closing. Gives the last claim.
    InstanceClaim Await(int timeoutMs);

    // From a start that found the lock taken: asks the launcher that holds it, through its socket
    // in the runtime folder or the state folder, to restore and raise its window, trying for a few
    // seconds while that launcher is still starting. Passes nothing else.
    RaiseAnswer AskHolderToRaise() const;

private:
    friend class RaiseSocket;

    void Take();
    void Release();

    std::string name_;
    Path place_;
    // The state folder the lock was found in, held or taken, kept open so that the socket beside
    // it is reached through the very folder that was checked.
    int placeFd_ = -1;
    int lockFd_ = -1;
    InstanceClaim claim_ = InstanceClaim::Unlockable;
};

// The socket `name`.sock through which later starts ask a launcher window to come forward. It
// listens in $XDG_RUNTIME_DIR when that is a real folder (not a link) of this user with no
// permission bits for anybody else, else beside the lock; a socket that a killed launcher left
// behind is replaced. A start that comes before Serve waits in the socket's queue.
class RaiseSocket {
public:
    // Listens when `lock` holds the folder (its claim is First); otherwise Serve does nothing.
    explicit RaiseSocket(const InstanceLock& lock);
    // Stops listening and waits for the thread that Serve started.
    ~RaiseSocket();
    RaiseSocket(const RaiseSocket&) = delete;
    RaiseSocket& operator=(const RaiseSocket&) = delete;

    // Calls `raise` on a thread of its own for every request a later start sends, from now until
    // this object ends; `raise` gives false when the launcher is closing, which the later start is
    // told. Once only.
    void Serve(std::function<bool()> raise);

private:
    int fd_ = -1;
    std::thread thread_;
};

// Waits until the process `pid` has ended, at most `timeoutMs`; returns at once when there is no
// such process. The process need not be a child of this one.
void WaitForProcessExit(int pid, int timeoutMs);

}  // namespace launcher
