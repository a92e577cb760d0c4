// A session bus of a test's own (dbus-daemon) with a stand-in for the desktop's notification
// service on it, which records the Notify calls it gets and answers each with an id.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/ChildProcess.h"

struct _GDBusConnection;
struct _GMainContext;

namespace launcher::test {

// One Notify call as the service received it.
struct NotifyCall {
    std::string appName, icon, summary, body;
    uint32_t replaces = 99;
    int32_t timeout = 0;
    std::map<std::string, std::string> hints;  // strings, and bytes as their decimal value
};

class FakeNotifications {
public:
    // Starts the bus with its socket at `socket` and the service on it; Ok() says whether it came.
    explicit FakeNotifications(const Path& socket);
    ~FakeNotifications();
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    bool Ok() const { return service_ != nullptr; }
    std::string Address() const { return "unix:path=" + socket_.string(); }
    std::string Failure() const { return failure_; }

    // Serves the bus on the calling thread until `done` holds or `limit` passed, calling `poke`
    // meanwhile; whether `done` holds.
    bool ServeUntil(const std::function<bool()>& done, const std::function<void()>& poke = [] {},
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::vector<NotifyCall> calls;

private:
    Path socket_;
    std::optional<ChildProcess> daemon_;
    _GMainContext* context_ = nullptr;
    _GDBusConnection* service_ = nullptr;
    std::string failure_;
};

}  // namespace launcher::test
