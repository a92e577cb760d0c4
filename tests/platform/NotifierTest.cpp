#include "platform/Notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

// One Notify call as the notification service received it.
struct Call {
    std::string appName, icon, summary, body;
    uint32_t replaces = 99;
    int32_t timeout = 0;
    std::map<std::string, std::string> hints;  // strings, and bytes as their decimal value
};

const char* const ServiceXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method></interface></node>";

// A session bus of the test's own with a stand-in notification service on it, which records the
// calls it gets and answers each with an id.
class NotifierTest : public testing::Test {
protected:
    void SetUp() override {
        const Path socket = runtime_ / "bus";
        daemon_.emplace("/usr/bin/dbus-daemon",
                        std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                                 "--address=unix:path=" + socket.string()},
                        runtime_ / "daemon.log");
        for (int i = 0; i < 500 && !PathExists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PathExists(socket)) << test::ReadFile(runtime_ / "daemon.log");

        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        service_ = g_dbus_connection_new_for_address_sync(
            ("unix:path=" + socket.string()).c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(service_, nullptr) << (error ? error->message : "");
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ServiceXml, nullptr);
        static const GDBusInterfaceVTable VTable{&OnCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(service_, "/org/freedesktop/Notifications", node->interfaces[0], &VTable,
                                          &calls_, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            service_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        ASSERT_NE(owned, nullptr) << (error ? error->message : "");
        g_variant_unref(owned);
    }

    void TearDown() override {
        if (service_) g_object_unref(service_);
        if (context_) {
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        }
    }

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        Call call;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replaces, &icon, &summary, &body, &actions,
                      &hints, &call.timeout);
        call.appName = app;
        call.icon = icon;
        call.summary = summary;
        call.body = body;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) call.hints[key] = g_variant_get_string(value, nullptr);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) call.hints[key] = std::to_string(g_variant_get_byte(value));
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        if (std::string(method) == "Notify") static_cast<std::vector<Call>*>(data)->push_back(call);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }

    // Serves the bus until `count` calls came or 10 s passed, calling `poke` meanwhile.
    void ServeUntil(size_t count, const std::function<void()>& poke) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls_.size() < count && std::chrono::steady_clock::now() < deadline) {
            poke();
            while (g_main_context_iteration(context_, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    test::TempFolder runtime_;
    test::ScopedVariable address_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    test::ScopedVariable runtimeFolder_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
    std::optional<test::ChildProcess> daemon_;
    GMainContext* context_ = nullptr;
    GDBusConnection* service_ = nullptr;
    std::vector<Call> calls_;
};

TEST_F(NotifierTest, TheServiceGetsTheTextWithTheLaunchersNameIconAndEntry) {
    const std::unique_ptr<Notifier> notifier = OpenDesktopNotifier("ze-launcher", "ze-launcher");
    ASSERT_NE(notifier, nullptr);
    // What is asked before the connection is made is dropped; the first call that gets through is
    // the only one the service sees.
    bool sent = false;
    ServeUntil(1, [&] {
        if (!sent) notifier->Notify("ZE Velor", "Đã sửa 3 file. Sẵn sàng vào game!", false);
        sent = sent || !calls_.empty();
    });
    ASSERT_GE(calls_.size(), 1u);
    const Call& call = calls_.front();
    EXPECT_EQ(call.appName, "ZE Velor Launcher");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.icon, "ze-launcher");
    EXPECT_EQ(call.summary, "ZE Velor");
    EXPECT_EQ(call.body, "Đã sửa 3 file. Sẵn sàng vào game!");
    EXPECT_EQ(call.timeout, -1);
    EXPECT_EQ(call.hints, (std::map<std::string, std::string>{
                              {"desktop-entry", "ze-launcher"}, {"category", "transfer.complete"}, {"urgency", "1"}}));

    // Calls of the first kind that were still on their way come before this one.
    notifier->Notify("ZE Velor", "Could not update: the disk is full", true);
    const auto failed = [&] { return !calls_.empty() && calls_.back().body == "Could not update: the disk is full"; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!failed() && std::chrono::steady_clock::now() < deadline) ServeUntil(calls_.size() + 1, [] {});
    ASSERT_TRUE(failed());
    EXPECT_EQ(calls_.back().hints["category"], "transfer.error");
}

// Without a session bus there is no notifier, and no bus is started for one.
TEST(NotifierWithoutBusTest, NothingIsOpened) {
    test::TempFolder runtime;
    test::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    test::ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_EQ(OpenDesktopNotifier("ze-launcher", "ze-launcher"), nullptr);
    EXPECT_FALSE(PathExists(runtime / "bus"));
}

}  // namespace
}  // namespace launcher
