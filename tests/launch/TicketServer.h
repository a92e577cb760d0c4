// A loopback service server for the launch tests that answers POST /launcher/ticket as told and
// records what it was sent.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace launcher::test {

// The handler runs on the server's threads while a test calls in from its own, so mutex_ covers
// the answer and the recorded request together. port_ is written before the listening thread
// starts and not again, so Base() reads it without the lock.
class TicketServer {
public:
    TicketServer() {
        server_.Post("/launcher/ticket", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++requests_;
            lastBody_ = req.body;
            lastType_ = req.get_header_value("Content-Type");
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        // With one request per connection no worker stays waiting on an idle client when the
        // destructor stops the server.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The constructor returns once the server runs: stop() acts on a running server, and
        // called any earlier it could leave join() waiting.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~TicketServer() {
        server_.stop();
        thread_.join();
    }

    // The answer to every following request.
    void Answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    int Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string LastBody() {
        std::lock_guard lock(mutex_);
        return lastBody_;
    }
    std::string LastType() {
        std::lock_guard lock(mutex_);
        return lastType_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    // Until Answer is called a request gets 404 with an empty body.
    int status_ = 404;
    std::string body_;
    int requests_ = 0;
    std::string lastBody_, lastType_;
};

}  // namespace launcher::test
