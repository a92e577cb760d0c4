// The user's session bus, found as the desktop gives it and never started by the launcher.
#pragma once

#include <gio/gio.h>

#include <string>

namespace launcher {

// The session bus's address: the environment's, else the user's bus socket in the runtime
// folder. Empty otherwise, rather than letting the bus library start a bus of its own.
std::string SessionBusAddress();

// A connection of its own to the bus at `address`, which the caller unrefs; null when the bus
// cannot be reached. Waits for the bus: call it off the window's thread.
GDBusConnection* ConnectToBus(const std::string& address);

}  // namespace launcher
