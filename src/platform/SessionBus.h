// The desktop session's bus, which docks, notification daemons and screen readers listen on.
#pragma once

#include <atomic>
#include <memory>
#include <string>

struct _GDBusConnection;

namespace launcher {

// The session bus's address: the environment's, else the user's bus socket in the runtime
// folder. Empty otherwise, rather than letting the bus library start a bus of its own.
std::string SessionBusAddress();

// A connection of its own to the bus at `address`, which the caller unrefs; null when the bus
// cannot be reached. Waits for the bus: call it off the window's thread.
_GDBusConnection* ConnectToBus(const std::string& address);

// One connection to the session bus for the process, made on a thread of its own so that a slow
// bus never holds the window.
class SessionBus {
public:
    // The process's connection, the same for every caller; null when no session bus is known.
    static std::shared_ptr<SessionBus> Shared();
    ~SessionBus();

    // The connection once made; null until then, or for good when it could not be made.
    _GDBusConnection* Connection() const { return connection_.load(std::memory_order_acquire); }

private:
    std::atomic<_GDBusConnection*> connection_{nullptr};
};

}  // namespace launcher
