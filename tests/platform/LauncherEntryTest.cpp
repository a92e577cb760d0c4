#include "platform/LauncherEntry.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using State = TaskbarProgress::State;

// What a dock reads from one launcher-entry signal.
struct EntryUpdate {
    std::string uri;
    double progress = -1;
    bool visible = false;
    bool urgent = false;
    bool operator==(const EntryUpdate&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EntryUpdate& u) {
    return out << u.uri << " progress=" << u.progress << " visible=" << u.visible << " urgent=" << u.urgent;
}

// A session bus of the test's own, found the way a desktop session offers it: a socket named
// "bus" in the user's runtime folder, with no address in the environment.
class LauncherEntryTest : public testing::Test {
protected:
    void StartBus() {
        const Path socket = runtime_ / "bus";
        daemon_.emplace("/usr/bin/dbus-daemon",
                        std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                                 "--address=unix:path=" + socket.string()},
                        runtime_ / "daemon.log");
        for (int i = 0; i < 500 && !PathExists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(PathExists(socket)) << test::ReadFile(runtime_ / "daemon.log");
    }

    // Listens for launcher-entry signals on the bus, as a dock does.
    void Listen() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        const std::string address = "unix:path=" + (runtime_ / "bus").string();
        listener_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(listener_, nullptr) << (error ? error->message : "");
        g_dbus_connection_signal_subscribe(listener_, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                           nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, &received_,
                                           nullptr);
        // The subscription reaches the bus before anything is sent.
        g_dbus_connection_flush_sync(listener_, nullptr, nullptr);
    }

    // Runs the listener until `count` signals arrived or 10 s passed, calling `poke` meanwhile.
    void WaitFor(size_t count, const std::function<void()>& poke = [] {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received_.size() < count && std::chrono::steady_clock::now() < deadline) {
            poke();
            while (g_main_context_iteration(context_, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void TearDown() override {
        if (listener_) g_object_unref(listener_);
        if (context_) {
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        }
    }

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
        EntryUpdate update;
        const gchar* uri = nullptr;
        GVariantIter* properties = nullptr;
        g_variant_get(parameters, "(&sa{sv})", &uri, &properties);
        update.uri = uri;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_loop(properties, "{&sv}", &key, &value)) {
            const std::string name = key;
            if (name == "progress") update.progress = g_variant_get_double(value);
            if (name == "progress-visible") update.visible = g_variant_get_boolean(value);
            if (name == "urgent") update.urgent = g_variant_get_boolean(value);
        }
        g_variant_iter_free(properties);
        static_cast<std::vector<EntryUpdate>*>(data)->push_back(update);
    }

    test::TempFolder runtime_;
    test::ScopedVariable address_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    test::ScopedVariable runtimeFolder_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
    std::optional<test::ChildProcess> daemon_;
    GMainContext* context_ = nullptr;
    GDBusConnection* listener_ = nullptr;
    std::vector<EntryUpdate> received_;
};

// Each state reaches the dock once, on the launcher's own desktop entry; asking again for the
// same state sends nothing.
TEST_F(LauncherEntryTest, ShowsEachChangeOfTheProgressOnTheLaunchersEntry) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const std::unique_ptr<TaskbarProgress> progress = OpenLauncherEntryProgress("ze-launcher.desktop");
    ASSERT_NE(progress, nullptr);

    // Nothing is said before the connection is made; the window asks again at its next tick.
    WaitFor(1, [&] { progress->Set(State::Normal, 1, 4); });
    progress->Set(State::Normal, 1, 4);
    progress->Set(State::Normal, 1'000'000'001, 4'000'000'000);
    progress->Set(State::Indeterminate, 0, 0);
    progress->Set(State::Error, 100, 100);
    progress->Set(State::None, 0, 0);
    // A repeat that was sent would come second, before the changes, and show in the list.
    WaitFor(4);

    const std::string uri = "application://ze-launcher.desktop";
    const std::vector<EntryUpdate> expected{
        {uri, 0.25, true, false},
        {uri, 0.0, true, false},
        {uri, 1.0, true, true},
        {uri, 0.0, false, false},
    };
    EXPECT_EQ(received_, expected);
}

// Without a session bus there is no progress, and no bus is started for one.
TEST_F(LauncherEntryTest, WithoutASessionBusThereIsNoProgress) {
    EXPECT_EQ(OpenLauncherEntryProgress("ze-launcher.desktop"), nullptr);
    EXPECT_FALSE(PathExists(runtime_ / "bus"));
}

}  // namespace
}  // namespace launcher
