/*
 * Finds the session bus's address and opens the process's shared connection to it without making
 * callers wait. Shared reads the address under a lock, then leaves the blocking connect to a
 * detached thread, which stores the result in an atomic pointer. Callers therefore get the object
 * before its connection exists and must allow for null from Connection.
 */
#include "platform/SessionBus.h"

#include <gio/gio.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Environment.h"
#include "platform/Files.h"

namespace launcher {

std::string SessionBusAddress() {
    const auto address = GetEnvironment("DBUS_SESSION_BUS_ADDRESS");
    if (address && !address->empty()) return *address;
    const auto runtime = GetEnvironment("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return {};
    const Path socket = Path(*runtime) / "bus";
    if (!PathExists(socket)) return {};
    // Commas and semicolons separate parts of a D-Bus address, so a path holding one must be
    // escaped: /run/user/1000/bus stays as it is, a comma becomes %2c.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string found = std::string("unix:path=") + escaped;
    g_free(escaped);
    return found;
}

GDBusConnection* ConnectToBus(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return nullptr;
    }
    // A bus that goes away ends only what uses it, never the launcher.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

SessionBus::~SessionBus() {
    if (GDBusConnection* connection = connection_.load()) g_object_unref(connection);
}

std::shared_ptr<SessionBus> SessionBus::Shared() {
    // Asked again while there is none, so that a bus that appears later is still found.
    static std::mutex lock;
    // Weak, so the connection closes with its last holder, and a later call connects afresh.
    static std::weak_ptr<SessionBus> made;
    std::lock_guard guard(lock);
    if (std::shared_ptr<SessionBus> bus = made.lock()) return bus;
    std::string address = SessionBusAddress();
    if (address.empty()) return nullptr;
    auto bus = std::make_shared<SessionBus>();
    try {
        // The thread's own reference keeps the object alive until the connect ends, even when
        // every caller has let go.
        std::thread([bus, address = std::move(address)] {
            GDBusConnection* connection = ConnectToBus(address);
            // Nothing on the bus; the launcher works the same without it.
            if (!connection) return;
            bus->connection_.store(connection, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    made = bus;
    return bus;
}

}  // namespace launcher
