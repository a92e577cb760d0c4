#include "platform/LauncherEntry.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/SessionBus.h"

namespace launcher {

namespace {

constexpr const char* ObjectPath = "/com/zevelor/Launcher";
constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";

// The connection, made on a thread of its own so that a slow bus never holds the window.
struct Bus {
    std::atomic<GDBusConnection*> connection{nullptr};
    ~Bus() {
        if (GDBusConnection* c = connection.load()) g_object_unref(c);
    }
};

class LauncherEntryProgress final : public TaskbarProgress {
public:
    LauncherEntryProgress(std::string uri, std::shared_ptr<Bus> bus)
        : uri_(std::move(uri)), bus_(std::move(bus)) {}

    void Set(State state, int64_t done, int64_t total) override {
        GDBusConnection* connection = bus_->connection.load(std::memory_order_acquire);
        if (!connection) return;
        // In thousandths: the window asks 25 times a second, the bus hears only what changed.
        int permille = 0;
        if ((state == State::Normal || state == State::Error) && total > 0) {
            const double fraction = static_cast<double>(done) / static_cast<double>(total);
            permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
        }
        if (sent_ && state == sentState_ && permille == sentPermille_) return;

        // Docks know no error colour nor an unknown amount: a failure shows a full bar and asks
        // for attention, a run of unknown size an empty bar.
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "progress",
                              g_variant_new_double(permille / 1000.0));
        g_variant_builder_add(&properties, "{sv}", "progress-visible",
                              g_variant_new_boolean(state != State::None));
        g_variant_builder_add(&properties, "{sv}", "urgent",
                              g_variant_new_boolean(state == State::Error));
        GVariant* arguments = g_variant_new("(sa{sv})", uri_.c_str(), &properties);
        // Queued for the bus library's own thread; this never waits for the bus.
        if (g_dbus_connection_emit_signal(connection, nullptr, ObjectPath, Interface, "Update",
                                          arguments, nullptr)) {
            sent_ = true;
            sentState_ = state;
            sentPermille_ = permille;
        }
    }

private:
    std::string uri_;
    std::shared_ptr<Bus> bus_;
    bool sent_ = false;
    State sentState_ = State::None;
    int sentPermille_ = 0;
};

}  // namespace

std::unique_ptr<TaskbarProgress> OpenLauncherEntryProgress(const std::string& desktopFile) {
    std::string address = SessionBusAddress();
    if (address.empty()) return nullptr;
    auto bus = std::make_shared<Bus>();
    try {
        std::thread([bus, address = std::move(address)] {
            // Without a connection there is no progress on the dock; the launcher works the same.
            if (GDBusConnection* connection = ConnectToBus(address)) {
                bus->connection.store(connection, std::memory_order_release);
            }
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::make_unique<LauncherEntryProgress>("application://" + desktopFile, std::move(bus));
}

}  // namespace launcher
