#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "platform/Http.h"
#include "services/Errors.h"
#include "services/HttpClient.h"
#include "services/Text.h"

namespace launcher {
namespace {

// A loopback server whose handlers the tests write, recording the last request's head.
class HttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        OpenHttp({2000, 1000});
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            if (req.path == "/stall") {
                std::unique_lock lock(stallMutex_);
                stallWake_.wait_for(lock, std::chrono::seconds(5), [this] { return stopping_; });
                return;
            }
            if (req.path == "/stall-body") {
                res.set_content_provider(100000, "application/octet-stream",
                                         [this](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset == 0) return sink.write(std::string(1000, 'x').data(), 1000);
                                             std::unique_lock lock(stallMutex_);
                                             stallWake_.wait_for(lock, std::chrono::seconds(5),
                                                                 [this] { return stopping_; });
                                             return false;
                                         });
                return;
            }
            if (req.path == "/missing") {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            if (req.path == "/big") {
                res.set_content(std::string(300000, 'b'), "application/octet-stream");
                return;
            }
            if (req.path == "/redirect") {
                res.set_redirect("/plain");
                return;
            }
            res.set_content("body of " + req.path, "text/plain");
        });
        server_.Post("/launcher/ticket", [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.status = req.body == "{\"bad\":1}" ? 500 : 200;
            res.set_content("echo " + req.body, "application/json");
        });
        // Closing after each answer lets the server stop at once at the end of a test.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void TearDown() override {
        {
            std::lock_guard lock(stallMutex_);
            stopping_ = true;
        }
        stallWake_.notify_all();
        server_.stop();
        thread_.join();
        OpenHttp();
    }

    void Record(const httplib::Request& req) {
        std::lock_guard lock(recordMutex_);
        lastTarget_ = req.target;
        lastHeaders_ = req.headers;
    }

    std::string Header(const char* name) {
        std::lock_guard lock(recordMutex_);
        auto it = lastHeaders_.find(name);
        return it == lastHeaders_.end() ? "(none)" : it->second;
    }

    std::string LastTarget() {
        std::lock_guard lock(recordMutex_);
        return lastTarget_;
    }

    WideString Base(const std::string& suffix = "") {
        return ToWide("http://127.0.0.1:" + std::to_string(port_) + suffix);
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex recordMutex_;
    std::string lastTarget_;
    httplib::Headers lastHeaders_;
    std::mutex stallMutex_;
    std::condition_variable stallWake_;
    bool stopping_ = false;
};

TEST_F(HttpClientTest, JoinsBaseAndPathAndEncodesThePath) {
    const struct {
        std::string baseSuffix, path, target;
    } cases[] = {
        {"", "/launcher/status.json", "/launcher/status.json"},
        {"/", "/launcher/status.json", "/launcher/status.json"},
        {"/game/", "/launcher/status.json", "/game/launcher/status.json"},
        {"/game", "/a b%c", "/game/a%20b%25c"},
        {"", "/Dữ liệu/x.bin", "/D%E1%BB%AF%20li%E1%BB%87u/x.bin"},
        {"", "/a-b.c_d~e/f?g=h&i", "/a-b.c_d~e/f?g=h&i"},
        {"", "/c:d+e#f", "/c%3Ad%2Be%23f"},
    };
    for (const auto& c : cases) {
        HttpGetText(Base(c.baseSuffix), c.path, 1000);
        EXPECT_EQ(LastTarget(), c.target) << c.path;
    }
}

TEST_F(HttpClientTest, SendsTheLauncherHeaders) {
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain");
    EXPECT_EQ(Header("User-Agent"), "VoZodevozo/2.0");
    EXPECT_EQ(Header("Cache-Control"), "no-cache");
    EXPECT_EQ(Header("Content-Type"), "(none)");

    const HttpResponse ok = HttpPostJson(Base(), "/launcher/ticket", "{\"a\":1}", 1000);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "echo {\"a\":1}");
    EXPECT_EQ(Header("Content-Type"), "application/json");
    EXPECT_EQ(Header("Cache-Control"), "no-cache");

    // A POST answered with an error status is the caller's to judge.
    const HttpResponse failed = HttpPostJson(Base(), "/launcher/ticket", "{\"bad\":1}", 1000);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "echo {\"bad\":1}");

    EXPECT_EQ(HttpGetText(Base(), "/redirect", 1000), "body of /plain");
}

TEST_F(HttpClientTest, ReportsFailuresWithTheirFields) {
    auto expectError = [](auto call, const std::string& message, bool unreachable, int status) {
        try {
            call();
            ADD_FAILURE() << "no error; expected " << message;
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message);
            EXPECT_EQ(e.unreachable, unreachable) << message;
            EXPECT_EQ(e.status, status) << message;
        }
    };
    expectError([&] { HttpGetText(Base(), "/missing", 1000); }, "HTTP 404 /missing", false, 404);
    expectError([&] { HttpGetText(u"ftp://example.com", "/x", 10); }, "bad address ftp://example.com", true, 0);
    expectError([&] { HttpGetText(u"not an address", "/x", 10); }, "bad address not an address", true, 0);
    expectError([&] { HttpGetText(u"http://" + WideString(256, u'h') + u".com", "/x", 10); }, "bad address", true, 0);
    expectError([&] { HttpGetText(u"http://host.invalid", "/x", 10); }, "network error ", true, 0);
    expectError([&] { HttpGetText(u"http://127.0.0.1:1", "/x", 10); }, "network error ", true, 0);
    // A stalled server: unreachable while the head is awaited, not once the body flows.
    expectError([&] { HttpGetText(Base(), "/stall", 1000000); }, "network error ", true, 0);
    expectError([&] { HttpGetText(Base(), "/stall-body", 1000000); }, "network error ", false, 0);

    // The limit: a body of exactly the limit passes, one byte more does not.
    EXPECT_EQ(HttpGetText(Base(), "/big", 300000).size(), 300000u);
    expectError([&] { HttpGetText(Base(), "/big", 299999); }, "too large: /big", false, 0);
    expectError([&] { HttpPostJson(Base(), "/launcher/ticket", "{}", 3); }, "too large: /launcher/ticket", false, 0);
}

TEST_F(HttpClientTest, StreamsUntilTheSinkStops) {
    size_t received = 0, pieces = 0;
    HttpGetStream(Base(), "/big", [&](const char*, size_t size) {
        received += size;
        ++pieces;
        return false;
    });
    EXPECT_EQ(pieces, 1u);
    EXPECT_LT(received, 300000u);

    // The connection cache of this thread still works afterwards.
    EXPECT_EQ(HttpGetText(Base(), "/plain", 1000), "body of /plain");
}

}  // namespace
}  // namespace launcher
