#include "platform/Notifier.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/FakeNotifications.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

// The user's session bus in the runtime folder, with no address in the environment.
class NotifierTest : public testing::Test {
protected:
    test::TempFolder runtime_;
    test::ScopedVariable address_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    test::ScopedVariable runtimeFolder_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
};

TEST_F(NotifierTest, TheServiceGetsTheTextWithTheLaunchersNameIconAndEntry) {
    test::FakeNotifications service(runtime_ / "bus");
    ASSERT_TRUE(service.Ok()) << service.Failure();
    const std::unique_ptr<Notifier> notifier = OpenDesktopNotifier("ze-launcher", "ze-launcher");
    ASSERT_NE(notifier, nullptr);
    // What is asked before the connection is made is dropped: asked until one gets through.
    ASSERT_TRUE(service.ServeUntil([&] { return !service.calls.empty(); },
                                   [&] { notifier->Notify("ZE Velor", "Đã sửa 3 file. Sẵn sàng vào game!", false); }));
    const test::NotifyCall& call = service.calls.front();
    EXPECT_EQ(call.appName, "ZE Velor Launcher");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.icon, "ze-launcher");
    EXPECT_EQ(call.summary, "ZE Velor");
    EXPECT_EQ(call.body, "Đã sửa 3 file. Sẵn sàng vào game!");
    EXPECT_EQ(call.timeout, -1);
    EXPECT_EQ(call.hints, (std::map<std::string, std::string>{
                              {"desktop-entry", "ze-launcher"}, {"category", "transfer.complete"}, {"urgency", "1"}}));

    // Calls of the first kind still on their way come before this one.
    notifier->Notify("ZE Velor", "Could not update: the disk is full", true);
    ASSERT_TRUE(service.ServeUntil(
        [&] { return service.calls.back().body == "Could not update: the disk is full"; }));
    EXPECT_EQ(service.calls.back().hints["category"], "transfer.error");
}

// Without a session bus there is no notifier, and no bus is started for one.
TEST_F(NotifierTest, WithoutASessionBusThereIsNone) {
    EXPECT_EQ(OpenDesktopNotifier("ze-launcher", "ze-launcher"), nullptr);
    EXPECT_FALSE(PathExists(runtime_ / "bus"));
}

}  // namespace
}  // namespace launcher
