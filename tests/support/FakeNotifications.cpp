/*
 * Runs a private dbus-daemon and answers Notify calls on it from the test's own thread. The
 * constructor starts the daemon, waits for its socket, connects, registers the object and then
 * asks for the bus name; a step that fails leaves a text in failure_ and service_ null. Calls are
 * dispatched while ServeUntil iterates the context, where OnCall appends each to the calls vector,
 * so a test's done condition can read that vector without a lock.
 */
#include "support/FakeNotifications.h"

#include <gio/gio.h>

#include <thread>

#include "support/TempFolder.h"

namespace launcher::test {

namespace {

const char* const ServiceXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method></interface></node>";

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
    NotifyCall call;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The "&s" strings are borrowed from `parameters` and need no freeing, while the two iterators
    // are allocated and are freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replaces, &icon, &summary, &body, &actions, &hints,
                  &call.timeout);
    call.appName = app;
    call.icon = icon;
    call.summary = summary;
    call.body = body;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // Each round releases the previous value, so leaving this loop early would leak one. Hints
    // that are neither strings nor bytes are dropped; a byte 2 is kept as "2".
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) call.hints[key] = g_variant_get_string(value, nullptr);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) call.hints[key] = std::to_string(g_variant_get_byte(value));
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    static_cast<std::vector<NotifyCall>*>(data)->push_back(call);
    // The call is already recorded when the reply goes out, so a sender that has its id can rely
    // on it being in the vector. The id is 7 for every call.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
}

}  // namespace

FakeNotifications::FakeNotifications(const Path& socket) : socket_(socket) {
    // With --nofork the daemon stays the very child ChildProcess started, so destroying daemon_
    // ends it.
    daemon_.emplace("/usr/bin/dbus-daemon",
                    std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=" + Address()},
                    socket.string() + ".log");
    // The daemon creates its socket some time after it starts: look up to 500 times, 10 ms apart,
    // about 5 seconds.
    for (int i = 0; i < 500 && !PathExists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!PathExists(socket)) {
        failure_ = "no bus: " + ReadFile(socket.string() + ".log");
        return;
    }
    context_ = g_main_context_new();
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration, so this has to come first. The destructor must run on this same thread to pop
    // it.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        failure_ = error ? error->message : "no connection";
        g_clear_error(&error);
        return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ServiceXml, nullptr);
    static const GDBusInterfaceVTable VTable{&OnCall, nullptr, nullptr, {}};
    // The registration keeps the address of `calls`, so this object must stay where it is while
    // the connection lives.
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &VTable,
                                      &calls, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is requested after the object is registered, so a client that finds the name owned
    // also finds the object.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    if (!owned) {
        failure_ = error ? error->message : "name not owned";
        g_clear_error(&error);
        g_object_unref(connection);
        return;
    }
    g_variant_unref(owned);
    // Set last, so Ok() holds only once every step has succeeded.
    service_ = connection;
}

FakeNotifications::~FakeNotifications() {
    if (service_) g_object_unref(service_);
    if (context_) {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
}

bool FakeNotifications::ServeUntil(const std::function<bool()>& done, const std::function<void()>& poke,
                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A condition that already holds returns without a poke. Without a context the loop still
    // pokes and waits out the limit.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        poke();
        while (context_ && g_main_context_iteration(context_, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more, so a call served in the last round still counts.
    return done();
}

}  // namespace launcher::test
