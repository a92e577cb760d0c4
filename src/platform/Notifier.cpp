/*
 * Sends each notification as a single D-Bus method call and keeps nothing about it afterwards. The
 * factory makes a notifier only when there is a session bus, and the notifier asks that bus for
 * its connection at every call, because the connection may come later than the object.
 */
#include "platform/Notifier.h"

#include <gio/gio.h>

#include "platform/SessionBus.h"

namespace launcher {

namespace {

class DesktopNotifier final : public Notifier {
public:
    DesktopNotifier(std::shared_ptr<SessionBus> bus, std::string desktopEntry, std::string icon)
        : bus_(std::move(bus)), desktopEntry_(std::move(desktopEntry)), icon_(std::move(icon)) {}

    void Notify(const std::string& summary, const std::string& body, bool failed) override {
        GDBusConnection* connection = bus_->Connection();
        if (!connection) return;
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry_.c_str()));
        g_variant_builder_add(&hints, "{sv}", "category",
                              g_variant_new_string(failed ? "transfer.error" : "transfer.complete"));
        // The hint has to be a byte, not an int; 1 is normal urgency, for failures too, so only
        // the category hint tells them apart.
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
        // The 0 replaces no earlier notification, the empty array offers no actions, and -1 leaves
        // the display time to the service. This consumes the hints builder, and the call below
        // takes the floating result, so neither is freed here.
        GVariant* arguments = g_variant_new("(susss@asa{sv}i)", "ZE Velor Launcher", 0u, icon_.c_str(),
                                            summary.c_str(), body.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1);
        // The answer (the notification's number) is not needed: no callback, nothing waits.
        g_dbus_connection_call(connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", arguments, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    }

private:
    std::shared_ptr<SessionBus> bus_;
    std::string desktopEntry_;
    std::string icon_;
};

}  // namespace

std::unique_ptr<Notifier> OpenDesktopNotifier(const std::string& desktopEntry, const std::string& icon) {
    std::shared_ptr<SessionBus> bus = SessionBus::Shared();
    if (!bus) return nullptr;
    return std::make_unique<DesktopNotifier>(std::move(bus), desktopEntry, icon);
}

}  // namespace launcher
